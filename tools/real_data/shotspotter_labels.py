"""Shot labels for the ShotSpotter live-fire recordings, one list per sensor audio file.

Everything here works on the parsed JSON of one test (no files, no git), so the rules can be
checked on hand-made fixtures. Times are exact: the label files give UTC times to the millisecond
and every audio file starts on a whole second, so a pulse's place in a file is a whole number of
milliseconds, 12 samples at the files' 12 kHz and 48 samples at the program's 48 kHz.

The rules (also in tools/real_data/README.md):

1. A pulse belongs to the audio file whose sensor serial number equals the pulse's
   "serial_number"; pulses of sensors without audio only help to place shots (rule 4).
2. Its time in the file is "arrival_time_utc" minus the file's "timestamp" (the first sample).
   "arrival_time_utc" is the zero crossing at the start of the pulse, i.e. the onset; pulses
   outside the file's samples are dropped.
3. Pulses of one sensor less than DUPLICATE_MS apart are one pulse reported twice (the sensor
   reports some pulses twice with slightly different positions); the one in a shot tuple is
   kept, else the one with the higher SNR.
4. Shots: the "nlos-tuples" name, per shot index, the pulses that located it. A round the tuples
   lack (num_rounds larger than the tuples) is found again by consensus: shooter and sensors
   stay put within a test, so every sensor hears another round the same time after a tuple
   round; the time offset on which the most sensors' pulses agree within CONSENSUS_MS, at least
   CONSENSUS_AWAY_MS from the known rounds, heard by at least CONSENSUS_MIN_SENSORS sensors.
5. A sensor with audio but no tuple pulse for a shot gets the shot from its own pulses: when
   the sensor has tuple pulses of other shots of the test, the expected arrival is those
   arrivals shifted by the difference of the shots' discharge times (shooter and sensor stay
   put, so this is exact up to timing noise) and the nearest pulse within RELATIVE_MS counts;
   otherwise the expected arrival from the surveyed positions (GPS, about 2.5 m, so up to
   tens of ms) and the earliest pulse within GEOMETRY_MS counts. No pulse there: the shot is
   "unreported" at the expected time, without SNR (the sensor heard nothing it reported; it
   may still be audible).
6. Every other pulse is "other": echoes and reflections of the shots (often loud and clipped,
   40-150 ms after them), traffic, anything impulsive the sensor reported.
"""

from __future__ import annotations

import datetime
import math
import re

DUPLICATE_MS = 2
RELATIVE_MS = 5
GEOMETRY_MS = 40
CONSENSUS_MS = 3
CONSENSUS_MIN_SENSORS = 3
CONSENSUS_AWAY_MS = 150
FILE_SAMPLE_RATE = 12000
PROGRAM_SAMPLE_RATE = 48000

_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,3})?Z$")


def utc_ms(text: str) -> int:
    """Milliseconds since 1970 of an ISO UTC time with at most millisecond digits, exactly."""
    if not _TIME.match(text):
        raise ValueError(f"Not a UTC time with millisecond resolution: {text!r}")
    moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    return (moment - _EPOCH) // datetime.timedelta(milliseconds=1)


def speed_of_sound(temperature_c: float) -> float:
    """Metres per second in dry air."""
    return 331.3 * math.sqrt(1.0 + temperature_c / 273.15)


def _point(location: dict) -> tuple[float, float, float]:
    return (float(location["x"]), float(location["y"]), float(location["z"]))


def _dedupe(pulses: list[dict], tuple_ids: set[str]) -> list[dict]:
    """One pulse per reported event of one sensor (rule 3), in time order."""
    kept: list[dict] = []
    for pulse in sorted(pulses, key=lambda p: (p["_ms"], p["pulse_uuid"])):
        if kept and pulse["_ms"] - kept[-1]["_ms"] < DUPLICATE_MS:
            previous = kept[-1]
            pulse_rank = (pulse["pulse_uuid"] in tuple_ids, pulse["signal_to_noise_dB"])
            previous_rank = (previous["pulse_uuid"] in tuple_ids, previous["signal_to_noise_dB"])
            duplicates = previous.get("_duplicates", 0) + 1
            if pulse_rank > previous_rank:
                kept[-1] = pulse
            kept[-1]["_duplicates"] = duplicates
            continue
        kept.append(pulse)
    return kept


def _consensus_discharges(pulses: list[dict], references: dict[str, float],
                          known_offsets: list[float], missing: int) -> list[float]:
    """Offsets (ms) from a reference shot of rounds the tuples lack (rule 4).

    references: the reference shot's arrival (ms) per sensor. Shooter and sensors stay put within
    a test, so another round reaches every sensor the same time after the reference round: the
    offset that most sensors' pulses agree on within CONSENSUS_MS.
    """
    candidates = [(p["_ms"] - references[p["serial_number"]], p["serial_number"])
                  for p in pulses if p["serial_number"] in references]
    found: list[float] = []
    for _ in range(missing):
        best = None
        for center, _serial in candidates:
            if any(abs(center - k) < CONSENSUS_AWAY_MS for k in known_offsets + found):
                continue
            near = [(d, s) for d, s in candidates if abs(d - center) <= CONSENSUS_MS]
            sensors = {s for _d, s in near}
            if len(sensors) < CONSENSUS_MIN_SENSORS:
                continue
            values = sorted(d for d, _s in near)
            value = values[len(values) // 2]
            spread = sum(abs(d - value) for d in values)
            rank = (len(sensors), -spread, -center)
            if best is None or rank > best[0]:
                best = (rank, value)
        if best is None:
            break
        found.append(best[1])
    return found


def label_test(survey: dict, allpulses: list[dict], tuples: list[dict], weather: dict,
               files: list[dict]) -> list[dict]:
    """Labels of every audio file of one test.

    files: one dict per audio file with "name", "serial_number", "timestamp" (the file's
    metadata) and "samples" (frames at 12 kHz). Returns one dict per file, in the given order,
    with "pulses" (time order) and "unreported_shots".
    """
    sound = speed_of_sound(float(weather.get("temperature", 0.0)))
    survey_point = _point(survey["survey_location"])
    by_id = {}
    for pulse in allpulses:
        entry = dict(pulse)
        entry["_ms"] = utc_ms(pulse["arrival_time_utc"])
        by_id[pulse["pulse_uuid"]] = entry
    shot_of = {}
    for shot in tuples:
        for uid in shot["pulse_uuids"]:
            if uid in by_id:
                shot_of[uid] = int(shot["shot_index"])

    def discharge_ms(p: dict) -> float:
        return p["_ms"] - 1000.0 * math.dist(_point(p["location"]), survey_point) / sound

    # Discharge time of each shot: the median over its tuple pulses.
    discharges: dict[int, float] = {}
    for index in sorted(set(shot_of.values())):
        values = sorted(discharge_ms(by_id[u]) for u, s in shot_of.items() if s == index)
        discharges[index] = values[len(values) // 2]
    missing = int(survey.get("num_rounds", len(discharges))) - len(discharges)
    sources = {index: "tuple" for index in discharges}
    if missing > 0:
        # The reference: the tuple shot heard by the most sensors.
        reference = max(discharges, key=lambda i: (sum(1 for s in shot_of.values() if s == i), -i))
        arrivals = {by_id[u]["serial_number"]: by_id[u]["_ms"]
                    for u, s in shot_of.items() if s == reference}
        offsets = _consensus_discharges(list(by_id.values()), arrivals,
                                        [d - discharges[reference] for d in discharges.values()],
                                        missing)
        next_index = 0
        for value in (discharges[reference] + offset for offset in offsets):
            while next_index in discharges:
                next_index += 1
            discharges[next_index] = value
            sources[next_index] = "consensus"
    order = sorted(discharges, key=lambda i: discharges[i])
    string_position = {index: n for n, index in enumerate(order)}

    tuple_ids = set(shot_of)
    results = []
    for audio in files:
        serial = audio["serial_number"]
        start_ms = utc_ms(audio["timestamp"])
        length_ms = audio["samples"] * 1000 // FILE_SAMPLE_RATE
        own = _dedupe([p for p in by_id.values() if p["serial_number"] == serial], tuple_ids)
        assigned: dict[int, dict] = {}
        how: dict[int, str] = {}
        for pulse in own:
            index = shot_of.get(pulse["pulse_uuid"])
            if index is not None and index not in assigned:
                assigned[index] = pulse
                how[index] = sources[index]
        unreported = []
        for index in order:
            if index in assigned:
                continue
            references = [(shot, pulse) for shot, pulse in assigned.items()
                          if how[shot] == "tuple"]
            taken = {id(p) for p in assigned.values()}
            free = [p for p in own if id(p) not in taken]
            if references:
                expected = sum(p["_ms"] + discharges[index] - discharges[s]
                               for s, p in references) / len(references)
                near = [p for p in free if abs(p["_ms"] - expected) <= RELATIVE_MS]
                choice = min(near, key=lambda p: abs(p["_ms"] - expected)) if near else None
                route = "relative"
            else:
                location = own[0]["location"] if own else audio.get("location")
                if location is None:
                    unreported.append((index, None, None))
                    continue
                expected = discharges[index] + 1000.0 * math.dist(
                    _point(location), survey_point) / sound
                near = [p for p in free if abs(p["_ms"] - expected) <= GEOMETRY_MS]
                choice = min(near, key=lambda p: p["_ms"]) if near else None
                route = "geometry"
            if choice is None:
                unreported.append((index, expected,
                                   RELATIVE_MS if route == "relative" else GEOMETRY_MS))
            else:
                assigned[index] = choice
                how[index] = route + ("" if sources[index] == "tuple" else "+consensus")
        shot_by_pulse = {id(p): s for s, p in assigned.items()}
        pulses = []
        dropped = 0
        for pulse in own:
            offset = pulse["_ms"] - start_ms
            if offset < 0 or offset >= length_ms:
                dropped += 1
                continue
            index = shot_by_pulse.get(id(pulse))
            pulses.append({
                "time": offset / 1000.0,
                "time_ms": offset,
                "sample_12k": offset * FILE_SAMPLE_RATE // 1000,
                "sample_48k": offset * PROGRAM_SAMPLE_RATE // 1000,
                "snr_db": float(pulse["signal_to_noise_dB"]),
                "spl_db": float(pulse["power_dB_SPL"]),
                "kind": "shot" if index is not None else "other",
                "shot_index": index,
                "string_position": None if index is None else string_position[index],
                "source": how.get(index) if index is not None else None,
                "duplicates": pulse.get("_duplicates", 0),
                "pulse_uuid": pulse["pulse_uuid"],
            })
        gaps = []
        for index, expected, tolerance in unreported:
            if expected is None:
                gaps.append({"shot_index": index, "time": None, "tolerance_ms": None})
                continue
            offset = expected - start_ms
            if 0 <= offset < length_ms:
                gaps.append({"shot_index": index, "time": round(offset) / 1000.0,
                             "tolerance_ms": tolerance})
        results.append({"name": audio["name"], "serial_number": serial,
                        "pulses": pulses, "unreported_shots": gaps,
                        "pulses_outside_file": dropped})
    return results

