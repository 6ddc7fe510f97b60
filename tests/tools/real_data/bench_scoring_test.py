"""Scoring rules and the leave-one-source-out guard of the real-sound benchmark, on hand-made
truths (no data files)."""

import json
import os
import re
import sys
import tempfile
import unittest
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "real_data"))
import bench_scoring  # noqa: E402
import bench_sources  # noqa: E402
import compose_benchmark  # noqa: E402
import onset_labels  # noqa: E402


def truth():
    """One string: beep at 0.5 s, own shots at 1, 2 and 3 s, an echo 80 ms after the first,
    a neighbour's shot at 5 s and a voice from 6 to 7 s."""
    shots = [{"onset": t, "source": "shots-a", "file": "a.wav", "shot_index": 0}
             for t in (1.0, 2.0, 3.0)]
    return {
        "strings": [{"index": 0, "source": "shots-a", "clipped": False, "level_dbfs": -10.0,
                     "beep": {"onset": 0.5, "source": "tone", "room": "room-x:r.wav",
                              "relative_db": -10.0}, "shots": shots}],
        "own_shots": [dict(s, string=0) for s in shots],
        "neighbour_shots": [{"onset": 5.0}],
        "other": [{"onset": 1.08, "kind": "echo"}],
        "distractors": [{"kind": "voice", "start": 6.0, "end": 7.0}],
    }


def result(shots, starts=(0.5,), candidates=()):
    return {"shot_times": list(shots), "string_starts": list(starts),
            "candidate_evidence": list(candidates)}


class ShotScoringTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            # detections, hits, false, on neighbour, on other, in distractor, within 1 s after
            ([1.015, 2.0, 3.0], 3, 0, 0, 0, 0, 0),
            ([1.016, 2.0, 3.0], 2, 1, 0, 0, 0, 1),        # 16 ms: outside
            ([0.985, 2.0, 3.0], 3, 0, 0, 0, 0, 0),        # 15 ms early: inside
            ([0.999, 1.003, 2.0, 3.0], 3, 1, 0, 0, 0, 1),  # one to one: the second is false
            ([1.0, 1.08, 2.0, 3.0], 3, 0, 0, 1, 0, 0),    # on the echo: neither
            ([1.0, 2.0, 3.0, 5.01], 3, 0, 1, 0, 0, 0),    # on the neighbour's shot: neither
            ([1.0, 2.0, 3.0, 6.5], 3, 1, 0, 0, 1, 0),     # in a voice: false, counted apart
            ([], 0, 0, 0, 0, 0, 0),
        ]
        for detections, hits, false, neighbour, other, distractor, after in cases:
            with self.subTest(detections=detections):
                run = bench_scoring.score_run(truth(), result(detections))
                f = bench_scoring.summarise([run])["overall"]
                self.assertEqual((f["own_shots"], f["hits"], f["false_shots"], f["on_neighbour"],
                                  f["on_other"], f["false_in_distractor"],
                                  f["false_within_1s_after_shot"]),
                                 (3, hits, false, neighbour, other, distractor, after))

    def test_an_own_shot_comes_before_an_echo_within_15_ms_of_it(self):
        close = truth()
        close["other"] = [{"onset": 1.02, "kind": "echo"}]
        for detections, hits, on_other in (([1.01, 2.0, 3.0], 3, 0), ([1.0, 1.02, 2.0, 3.0], 3, 1)):
            with self.subTest(detections=detections):
                f = bench_scoring.summarise([bench_scoring.score_run(close, result(detections))])
                self.assertEqual((f["overall"]["hits"], f["overall"]["false_shots"],
                                  f["overall"]["on_other"]), (hits, 0, on_other))

    def test_missed_shots_say_where_they_went(self):
        candidates = [{"timestamp": 1.01, "original_probability": 0.0,
                       "enhanced_probability": 0.7, "prominence_probability": 0.9},
                      {"timestamp": 1.012, "original_probability": 0.2,
                       "enhanced_probability": 0.3, "prominence_probability": None},
                      {"timestamp": 2.03, "original_probability": 0.9}]  # 30 ms late
        run = bench_scoring.score_run(truth(), result([], candidates=candidates))
        misses = [(r.get("miss"), r.get("lane_score")) for r in run["shots"]]
        self.assertEqual(misses, [("rejected", 0.9), ("late candidate", None),
                                  ("no candidate", None)])

    def test_strings_lost_and_onset_errors(self):
        run = bench_scoring.score_run(truth(), result([1.002, 2.0, 3.004], starts=()))
        f = bench_scoring.summarise([run])["overall"]
        self.assertEqual((f["beeps_found"], f["lost_no_beep"], f["lost_beep_found"]), (0, 0, 0))
        self.assertAlmostEqual(f["onset_error_median_ms"], 2.0)
        self.assertAlmostEqual(f["onset_error_p95_ms"], 4.0)
        lost = bench_scoring.summarise([bench_scoring.score_run(truth(), result([]))])["overall"]
        self.assertEqual((lost["lost_beep_found"], lost["lost_no_beep"]), (1, 0))

    def test_groups_by_source_and_room(self):
        run = bench_scoring.score_run(truth(), result([1.0, 2.0, 7.5]))
        by_source = bench_scoring.summarise([run], "source")
        self.assertEqual(list(by_source), ["shots-a"])
        self.assertEqual((by_source["shots-a"]["hits"], by_source["shots-a"]["false_shots"]),
                         (2, 1))
        self.assertEqual(list(bench_scoring.summarise([run], "room")), ["room-x:r.wav"])
        self.assertEqual(list(bench_scoring.summarise([run], "level_band")), ["-10..-1 dBFS"])
        self.assertEqual(list(bench_scoring.summarise([run], "beep_band")), ["beep -20..-5 dB"])


class BeepScoringTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            # string starts, beeps found, spurious starts
            ([0.5], 1, 0),
            ([0.55], 1, 0),          # 50 ms: inside
            ([0.551], 0, 1),         # 51 ms: outside, and spurious
            ([0.45, 0.5], 1, 1),     # one to one
            ([], 0, 0),
        ]
        for starts, found, spurious in cases:
            with self.subTest(starts=starts):
                run = bench_scoring.score_run(truth(), result([1.0], starts=starts))
                f = bench_scoring.summarise([run])["overall"]
                self.assertEqual((f["beeps_found"], run["spurious_starts"]), (found, spurious))


class HeldOutTest(unittest.TestCase):
    def test_a_source_listed_as_trained_on_is_refused(self):
        cases = [
            (["shots-a"], True), (["a"], True),           # by its name or its repository
            (["x"], True), (["room-x"], True),            # its beep's room
            (["tone"], True),                             # its beep's source
            (list(bench_sources.DEFAULT_TRAINED_ON), False), ([], False),
        ]
        for trained_on, refused in cases:
            with self.subTest(trained_on=trained_on):
                if refused:
                    with self.assertRaises(bench_scoring.TrainedOnError):
                        bench_scoring.refuse_trained([truth()], trained_on)
                else:
                    bench_scoring.refuse_trained([truth()], trained_on)

    def test_a_benchmark_file_that_is_a_training_row_is_found(self):
        rows = [{"sha256": "a" * 64, "split": "train"}, {"sha256": "b" * 64, "split": "validation"}]
        files = {"a" * 64: "x.wav", "b" * 64: "y.wav", "c" * 64: "z.wav"}
        self.assertEqual(bench_scoring.training_overlap(files, rows), ["x.wav"])

    def test_only_held_out_firing_positions_are_read_from_shotspotter(self):
        # ... and its street background skips digital silence.
        with tempfile.TemporaryDirectory() as real:
            def row(name, position, split):
                path = os.path.join(real, "shotspotter", "audio", position, name + ".wav")
                return path, {"file": os.path.relpath(path, real), "split": split,
                              "firing_position": position, "test": f"{position}/t",
                              "sensor": name, "pulses": [
                                  {"time": 1.0, "kind": "shot", "snr_db": 30.0},
                                  {"time": 1.08, "kind": "other", "snr_db": 10.0}],
                              "unreported_shots": []}
            held, held_row = row("held", "FP3", "validation")
            _, train_row = row("train", "FP1", "train")   # its file is never written
            os.makedirs(os.path.dirname(held))
            samples = (np.sin(np.arange(12000 * 6) * 0.3) * 300).astype("<i2")
            samples[30000:36000] = 0  # 2.5-3 s of digital silence, as some sensors record
            with wave.open(held, "wb") as w:
                w.setnchannels(1), w.setsampwidth(2), w.setframerate(12000)
                w.writeframes(samples.tobytes())
            with open(held, "rb") as handle:
                held_row["sha256"] = bench_sources.sha256(handle.read())
            labels = os.path.join(real, "shotspotter", "labels.jsonl")
            with open(labels, "w") as handle:
                for r in (held_row, train_row):
                    handle.write(json.dumps(r) + "\n")
            guns, backgrounds = compose_benchmark.shotspotter(real)
            self.assertEqual([g.name for g in guns], ["FP3/t:held"])
            self.assertEqual(guns[0].files[0].shots, [48000])
            self.assertEqual(guns[0].files[0].others, [(51840, "pulse")])
            # Street: 2.08-6 s is free of pulses; without its silence 3-6 s is left (to the
            # 50 ms block).
            self.assertEqual(len(backgrounds), 1)
            self.assertIn(backgrounds[0][0].rsplit("@", 1)[1], ("2.95", "3.00"))
            held_row["firing_position"] = "FP1"      # a validation row of a trained position
            with open(labels, "w") as handle:
                handle.write(json.dumps(held_row) + "\n")
            with self.assertRaises(compose_benchmark.ComposeError):
                compose_benchmark.shotspotter(real)


class OnsetProposalTest(unittest.TestCase):
    def test_onsets_at_the_start_of_each_rise_and_none_in_a_tail(self):
        rate = 44100
        rng = np.random.default_rng(3)
        x = rng.normal(0, 1e-3, 2 * rate)
        t = np.arange(int(0.3 * rate)) / rate
        burst = rng.normal(0, 0.3, t.size) * np.exp(-t / 0.04)
        for at in (0.5, 0.53, 1.2):  # 0.53: inside the first burst's 50 ms
            x[int(at * rate):int(at * rate) + t.size] += burst
        x[0] = 0.2  # a file that starts with a click: its onset is sample 0
        onsets = onset_labels.propose_onsets(x.astype(np.float32), rate)
        self.assertEqual(onsets[0], 0)
        self.assertEqual(len(onsets), 3)
        for onset, at in zip(onsets[1:], (0.5, 1.2)):
            self.assertLessEqual(abs(onset - int(at * rate)), 2)


class CommittedTablesTest(unittest.TestCase):
    """The hand-corrected label tables stay consistent: a slip in an edit shows here."""

    def test_tables(self):
        tables = bench_sources.load_tables()
        self.assertTrue(any(t["role"] == "shots" for t in tables.values()))
        for name, table in tables.items():
            with self.subTest(table=name):
                self.assertEqual(table["source"], name)
                self.assertIn(table["repository_key"], bench_sources.REPOSITORIES)
                self.assertEqual(table["commit"],
                                 bench_sources.REPOSITORIES[table["repository_key"]]["commit"])
                self.assertFalse(bench_scoring.source_keys(name)
                                 & set(bench_sources.DEFAULT_TRAINED_ON))
                for entry in table["files"]:
                    self.assertRegex(entry["sha256"], re.compile("^[0-9a-f]{64}$"))
                    onsets = [s["onset_sample"] for s in entry.get("shots", [])]
                    self.assertEqual(onsets, sorted(onsets))
                    for s in entry.get("shots", []):
                        self.assertTrue(0 <= s["onset_sample"] < entry["samples"])
                        self.assertAlmostEqual(s["onset_seconds"],
                                               s["onset_sample"] / entry["sample_rate"], places=5)
                    for o in entry.get("other", []):
                        self.assertAlmostEqual(o["seconds"], o["sample"] / entry["sample_rate"],
                                               places=5)
                        self.assertNotIn(o["sample"], onsets)


if __name__ == "__main__":
    unittest.main()
