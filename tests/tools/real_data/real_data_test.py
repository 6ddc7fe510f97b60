"""Label reading and shot scoring of tools/real_data on a hand-made test (no data files)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "real_data"))
import scoring  # noqa: E402
import shotspotter_labels as labels  # noqa: E402

START = "2018-12-19T00:49:26.000Z"
# Sensor positions (m) that put the sound 0, 33 and 133 ms after the discharge at 0 degrees C.
XA, XB, XC = 0.0, 331.3 * 0.033, 331.3 * 0.133


def pulse(uid, serial, ms, snr, x=0.0):
    seconds, millis = divmod(26000 + ms, 1000)
    return {"pulse_uuid": uid, "serial_number": serial,
            "arrival_time_utc": f"2018-12-19T00:49:{seconds:02d}.{millis:03d}Z",
            "location": {"x": x, "y": 0.0, "z": 0.0}, "signal_to_noise_dB": snr,
            "power_dB_SPL": 90.0}


class LabelTest(unittest.TestCase):
    """Three rounds; the tuples hold two. Sensors A and B have audio, C has none."""

    def setUp(self):
        self.pulses = [
            pulse("a0", "A", 1467, 30.0), pulse("a0-twin", "A", 1468, 31.0),  # reported twice
            pulse("a-echo", "A", 1580, 18.0),
            pulse("a1", "A", 2467, 25.0), pulse("a2", "A", 3000, 22.0),
            pulse("b0", "B", 1500, 21.0, x=XB),
            pulse("b1", "B", 2501, 12.0, x=XB),  # heard, but not in the tuple of round 1
            pulse("b2", "B", 3033, 26.0, x=XB),
            pulse("c0", "C", 1600, 20.0, x=XC), pulse("c1", "C", 2600, 20.0, x=XC),
            pulse("c2", "C", 3133, 20.0, x=XC),
            pulse("late", "A", 10500, 40.0),  # after the end of the 10 s file
        ]
        self.tuples = [{"shot_index": 0, "pulse_uuids": ["a0", "b0", "c0"]},
                       {"shot_index": 1, "pulse_uuids": ["a1", "c1"]}]
        self.files = [{"name": n, "serial_number": n, "timestamp": START, "samples": 120000,
                       "location": {"x": x, "y": 0.0, "z": 0.0}} for n, x in (("A", XA), ("B", XB))]
        self.survey = {"num_rounds": 3, "survey_location": {"x": 0, "y": 0, "z": 0}}
        self.result = labels.label_test(self.survey, self.pulses, self.tuples,
                                        {"temperature": 0.0}, self.files)

    def shots(self, index):
        return [(p["time"], p["shot_index"], p["source"]) for p in self.result[index]["pulses"]
                if p["kind"] == "shot"]

    def test_times_are_exact_milliseconds_from_the_file_start(self):
        first = self.result[0]["pulses"][0]
        self.assertEqual((first["time_ms"], first["sample_12k"], first["sample_48k"]),
                         (1467, 17604, 70416))

    def test_shots_of_each_file_by_tuple_relative_offset_and_consensus(self):
        # Round 2 lacks a tuple: all three sensors hear it 1533 ms after round 0.
        self.assertEqual(self.shots(0), [(1.467, 0, "tuple"), (2.467, 1, "tuple"),
                                         (3.0, 2, "relative+consensus")])
        self.assertEqual(self.shots(1), [(1.5, 0, "tuple"), (2.501, 1, "relative"),
                                         (3.033, 2, "relative+consensus")])

    def test_duplicates_merge_echoes_stay_other_and_pulses_outside_the_file_drop(self):
        a = self.result[0]
        self.assertEqual([p["pulse_uuid"] for p in a["pulses"]], ["a0", "a-echo", "a1", "a2"])
        self.assertEqual(a["pulses"][0]["duplicates"], 1)
        self.assertEqual(a["pulses"][1]["kind"], "other")
        self.assertEqual(a["pulses_outside_file"], 1)

    def test_a_shot_the_sensor_did_not_report_is_kept_as_unreported(self):
        pulses = [p for p in self.pulses if p["pulse_uuid"] != "b1"]
        result = labels.label_test(self.survey, pulses, self.tuples, {"temperature": 0.0},
                                   self.files)
        self.assertEqual(result[1]["unreported_shots"],
                         [{"shot_index": 1, "time": 2.5, "tolerance_ms": labels.RELATIVE_MS}])

    def test_malformed_time_is_refused(self):
        with self.assertRaises(ValueError):
            labels.utc_ms("2018-12-19T00:49:26.0001Z")


class ScoringTest(unittest.TestCase):
    def labels(self):
        return {"pulses": [
            {"time": 1.000, "kind": "shot", "snr_db": 25.0},
            {"time": 1.100, "kind": "other", "snr_db": 30.0},   # an echo
            {"time": 2.000, "kind": "shot", "snr_db": 20.0},
            {"time": 3.000, "kind": "shot", "snr_db": 12.0},    # too weak to be required
        ], "unreported_shots": [{"shot_index": 3, "time": 4.0, "tolerance_ms": 40}]}

    def test_cases(self):
        cases = [
            # detections, hits, false shots, false on an echo, ignored
            ([1.015, 1.985], 2, 0, 0, 0),
            ([1.016, 2.0], 1, 1, 0, 0),                 # just outside 15 ms
            ([0.999, 1.003, 2.0], 2, 1, 0, 0),          # one-to-one: the second is false
            ([1.0, 1.1, 2.0], 2, 1, 1, 0),              # an echo accepted as a shot
            ([1.0, 2.0, 3.01, 4.035], 2, 0, 0, 2),      # weak and unreported shots: ignored
            ([], 0, 0, 0, 0),
        ]
        for detections, hits, false_shots, on_other, ignored in cases:
            with self.subTest(detections=detections):
                s = scoring.score_file(self.labels(), detections, [])
                self.assertEqual((s.required, s.hits, s.false_shots, s.false_on_other_pulse,
                                  s.ignored_detections), (2, hits, false_shots, on_other, ignored))

    def test_a_required_shot_prefers_the_detection_over_a_nearby_ignored_one(self):
        data = {"pulses": [{"time": 1.0, "kind": "shot", "snr_db": 12.0},
                           {"time": 1.02, "kind": "shot", "snr_db": 25.0}]}
        s = scoring.score_file(data, [1.01], [])
        self.assertEqual((s.hits, s.false_shots, s.ignored_detections), (1, 0, 0))

    def test_training_labels(self):
        cases = [
            # candidate onset, (label, weight)
            (1.010, (1.0, 1.0)),   # a shot pulse 10 ms away
            (1.016, (0.0, 1.0)),   # just outside 15 ms
            (1.100, (0.0, 1.0)),   # an echo is a negative
            (3.005, (0.0, 0.0)),   # near a weak shot: left out of the loss
            (2.980, (0.0, 1.0)),
            (4.030, (0.0, 0.0)),   # within the unreported round's own 40 ms
            (6.000, (0.0, 1.0)),
        ]
        for time, expected in cases:
            with self.subTest(time=time):
                self.assertEqual(scoring.training_label(self.labels(), time, 15.0), expected)
        # A weak pulse counts as a shot when the bar is lowered.
        self.assertEqual(scoring.training_label(self.labels(), 3.0, 10.0), (1.0, 1.0))

    def test_candidate_share_and_summary(self):
        candidates = [{"timestamp": 1.012, "original_probability": 0.0},
                      {"timestamp": 2.03, "original_probability": 0.9}]
        s = scoring.score_file(self.labels(), [], candidates)
        self.assertEqual(s.required_with_candidate, 1)
        self.assertEqual([t for t, _c in s.missed], [1.0, 2.0])
        self.assertIsNone(s.missed[1][1])
        figures = scoring.summary([s, scoring.score_file(self.labels(), [1.0, 2.0, 5.0], [])])
        self.assertEqual((figures["required_shots"], figures["hits"], figures["false_shots"]),
                         (4, 2, 1))
        self.assertAlmostEqual(figures["recall"], 0.5)
        self.assertAlmostEqual(figures["precision"], 2 / 3)
        self.assertAlmostEqual(figures["candidate_share"], 0.25)


if __name__ == "__main__":
    unittest.main()
