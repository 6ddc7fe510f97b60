"""Composition rules of the real-sound benchmark on small hand-made recordings: the truth says
where each sound really is, the same seed gives the same run, and the splits, levels and
order of command, beep and shots stay within their bounds."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "real_data"))
import compose_plan as plan  # noqa: E402

RATE = plan.RATE


def clicks(length_s, onsets_s, echo_after_s=None):
    """A recording that is silent but for one full-scale sample at each onset (and a half-scale
    echo), so the composed mix shows exactly where each shot landed."""
    x = np.zeros(int(length_s * RATE))
    for t in onsets_s:
        x[int(t * RATE)] = 1.0
        if echo_after_s:
            x[int((t + echo_after_s) * RATE)] = 0.5
    return x


def material():
    single = plan.ShotFile("shots-a", "one.wav", clicks(1.5, [0.2], 0.07), [int(0.2 * RATE)],
                           [(int(0.27 * RATE), "echo")])
    pair = plan.ShotFile("shots-a", "two.wav", clicks(2.0, [0.1, 0.9]),
                         [int(0.1 * RATE), int(0.9 * RATE)], [(int(0.5 * RATE), "voice")],
                         [int(0.5 * RATE)])
    rapid = plan.ShotFile("shots-b", "rapid.wav", clicks(4.0, [0.5, 0.8, 1.1, 1.3, 1.6, 1.9]),
                          [int(t * RATE) for t in (0.5, 0.8, 1.1, 1.3, 1.6, 1.9)])
    room = np.zeros(RATE // 10)
    room[0], room[2400] = 1.0, 0.3
    noise = np.random.default_rng(0).normal(0, 1e-4, 2 * RATE)
    return plan.Material(
        guns=[plan.Gun("shots-a", "a1", [single]), plan.Gun("shots-a", "a2", [pair]),
              plan.Gun("shots-b", "b", [rapid], whole=True)],
        gun_weights=[0.4, 0.3, 0.3], rooms={"room-r:big": room}, large_rooms=["room-r:big"],
        commands=[("voice:cmd", np.full(RATE // 2, 0.1))],
        crowds=[("voice:crowd", np.full(4 * RATE, 0.05))],
        handling=[("handling:h", np.full(RATE // 4, 0.05))],
        backgrounds=[("street", noise)])


class CutTest(unittest.TestCase):
    def test_a_cut_ends_at_the_next_shot_or_separate_event_not_at_an_echo(self):
        m = material()
        single, pair = m.guns[0].files[0], m.guns[1].files[0]
        self.assertEqual(plan.cut(single, 0), (int(0.19 * RATE), int(0.2 * RATE), int(1.2 * RATE)))
        self.assertEqual(plan.cut(pair, 0), (int(0.09 * RATE), int(0.1 * RATE), int(0.5 * RATE)))
        self.assertEqual(plan.cut(pair, 1)[2], int(1.9 * RATE))  # 1 s at most


class ComposeTest(unittest.TestCase):
    def runs(self, count=40):
        m = material()
        return [plan.compose(np.random.default_rng([5, i]), m) for i in range(count)]

    def test_the_same_seed_gives_the_same_run(self):
        m = material()
        a = plan.compose(np.random.default_rng([7, 3]), m)
        b = plan.compose(np.random.default_rng([7, 3]), m)
        c = plan.compose(np.random.default_rng([7, 4]), m)
        self.assertEqual(a[1], b[1])
        np.testing.assert_array_equal(a[0], b[0])
        self.assertNotEqual(a[1], c[1])

    def test_each_own_shot_and_echo_lies_where_the_truth_says(self):
        for mix, truth in self.runs():
            for s in truth["strings"]:
                for shot in s["shots"]:
                    at = shot["at"]
                    if at - s["beep"]["at"] < RATE:
                        continue  # a long beep through a room may still sound here
                    # The click is the loudest sample of its millisecond and near the
                    # string's level (each shot varies by 1.5 dB either way; the background adds
                    # noise).
                    window = np.abs(mix[at - 24:at + 24])
                    self.assertEqual(int(np.argmax(window)), 24, (s["gun"], at))
                    self.assertGreaterEqual(window[24], 0.5 * s["peak"])
            for other in truth["other"]:
                self.assertGreater(abs(mix[other["at"]]), 0.3 * min(
                    x["peak"] for x in truth["strings"]))

    def test_order_splits_and_levels_stay_in_bounds(self):
        seen = {"clipped": 0, "double": 0, "reload": 0, "whole": 0, "room": 0}
        for mix, truth in self.runs(60):
            commands = [d for d in truth["distractors"] if d["role"] == "command"]
            self.assertEqual(len(commands), len(truth["strings"]))
            previous_end = 0
            for s, command in zip(truth["strings"], commands):
                beep, first = s["beep"]["at"], s["shots"][0]["at"]
                self.assertGreater(command["start"], previous_end)
                self.assertTrue(1.0 <= (beep - command["end"]) / RATE <= 4.0)
                self.assertTrue(0.8 <= (first - beep) / RATE <= 2.5)
                self.assertTrue(-35 <= s["beep"]["relative_db"] <= 6)
                if s["clipped"]:
                    self.assertTrue(3 <= s["level_dbfs"] <= 12)
                    seen["clipped"] += 1
                else:
                    self.assertTrue(-30 <= s["level_dbfs"] <= -1)
                seen["room"] += s["beep"]["room"] != "none"
                gaps = np.diff([x["at"] for x in s["shots"]]) / RATE
                if s["whole"]:
                    seen["whole"] += 1
                    np.testing.assert_allclose(gaps, [0.3, 0.3, 0.2, 0.3, 0.3], atol=1e-4)
                else:
                    self.assertTrue(3 <= len(s["shots"]) <= 9)
                    for gap in gaps:
                        self.assertTrue(0.15 <= gap <= 0.6 or 1.0 <= gap <= 3.0, gap)
                    seen["double"] += int(np.sum(gaps < 0.25))
                    seen["reload"] += int(np.sum(gaps >= 1.0))
                previous_end = s["shots"][-1]["at"]
            self.assertLess(np.abs(mix).max(), 13.0)
            strings = [x["shots"][0]["at"] for x in truth["strings"]]
            self.assertEqual(strings, sorted(strings))
        self.assertTrue(all(seen.values()), seen)

    def test_a_neighbours_shots_are_quieter_than_the_strings_they_overlap(self):
        found = 0
        for mix, truth in self.runs():
            shots = [n["at"] for n in truth["neighbour_shots"]]
            if not shots:
                continue
            under = [s for s in truth["strings"]
                     if s["beep"]["at"] < shots[-1] and shots[0] < s["shots"][-1]["at"] + RATE]
            if not under:
                continue
            own = [x["at"] for s in truth["strings"] for x in s["shots"]]
            for at in shots:
                beeps = [s["beep"]["at"] for s in truth["strings"]]
                if min(abs(at - t) for t in own) < RATE // 10 or any(
                        d["start"] <= at <= d["end"] for d in truth["distractors"]) or any(
                        0 <= at - b <= RATE for b in beeps):
                    continue  # under an own shot, a voice or a beep: not measurable here
                found += 1
                limit = min(min(1.0, s["peak"]) for s in under) * 10 ** (-14 / 20)
                self.assertLess(abs(mix[at]), limit)
        self.assertGreater(found, 0)


class SplitsTest(unittest.TestCase):
    def test_bounds_and_reloads_only_in_longer_strings(self):
        rng = np.random.default_rng(1)
        for count in (2, 4, 5, 9):
            for _ in range(200):
                gaps = plan.splits(rng, count)
                self.assertEqual(len(gaps), count - 1)
                reloads = [g for g in gaps if g >= 1.0]
                self.assertLessEqual(len(reloads), 1 if count >= 5 else 0)
                self.assertTrue(all(0.15 <= g <= 0.6 or 1.0 <= g <= 3.0 for g in gaps))


if __name__ == "__main__":
    unittest.main()
