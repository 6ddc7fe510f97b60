"""The level-free property tool: exact scaled copies and the comparison of two manifests."""

import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "real_data"))
import level_check  # noqa: E402


def candidate(t, accepted=True, primary=0.9, recovery=0.8, prominence=0.7):
    return {"timestamp": t, "accepted": accepted, "original_probability": primary,
            "enhanced_probability": recovery, "prominence_probability": prominence}


def manifest(shots=(1.0, 2.0), starts=(0.5,), text="S1: 0.50 1.00 (2) a.mkv", candidates=()):
    return {"timer_data": text, "shot_times": list(shots), "string_starts": list(starts),
            "candidate_evidence": list(candidates)}


class ScaledCopyTest(unittest.TestCase):
    def test_each_sample_is_scaled_and_rounded(self):
        samples = np.array([0, 1, -1, 2, 1000, -1000, 32767, -32768], np.int16)
        self.assertEqual(level_check.scaled(samples, -12).tolist(),
                         [0, 0, 0, 1, 251, -251, 8231, -8231])
        same = level_check.scaled(samples, 0)
        self.assertEqual(same.tolist(), samples.tolist())
        self.assertIsNot(same, samples)

    def test_the_copy_holds_exactly_the_scaled_samples_beside_the_same_picture(self):
        with tempfile.TemporaryDirectory() as folder:
            video = os.path.join(folder, "in.mp4")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                            "testsrc2=size=32x32:rate=5:duration=1", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "libx264",
                            "-c:a", "aac", "-shortest", video], check=True)
            pcm = level_check.decode(video)
            quiet = level_check.scaled(pcm, -24)
            out = os.path.join(folder, "gain-24dB", "in.mkv")
            level_check.wrap(video, quiet, out)  # checks the decoded copy itself
            np.testing.assert_array_equal(level_check.decode(out), quiet)
            codec = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0",
                                    "-show_entries", "stream=codec_name", "-of", "csv=p=0", out],
                                   capture_output=True, text=True).stdout.strip()
            self.assertEqual(codec, "h264")


class CompareTest(unittest.TestCase):
    def test_identical_results_show_no_change(self):
        reference = manifest(candidates=[candidate(1.0), candidate(2.0)])
        result = level_check.compare(reference, manifest(candidates=[candidate(1.0),
                                                                     candidate(2.0)]),
                                     [-3.0, -10.0], 40.0)
        self.assertEqual((result["changes"], result["worst"]["difference"],
                          result["candidates_compared"]), ([], 0.0, 2))

    def test_every_changed_decision_is_listed(self):
        reference = manifest(candidates=[candidate(1.0), candidate(2.0), candidate(3.0),
                                         candidate(4.0, accepted=False)])
        scaled = manifest(shots=[1.0], starts=[], text="S1: 0.50 (1) a.mkv", candidates=[
            candidate(1.0, recovery=0.75),
            candidate(2.0004, accepted=False, primary=0.1),   # moved by 0.4 ms, and rejected
            # 3.0 is gone, but it stood 45 dB under the loudest sample: not compared
            # 4.0 is gone and stood within 40 dB: listed
        ])
        result = level_check.compare(reference, scaled, [-3.0, -10.0, -45.0, -20.0], 40.0)
        kinds = [c["what"] for c in result["changes"]]
        self.assertEqual(kinds, ["timer data", "accepted shots", "string starts",
                                 "candidate onset", "candidate rejected", "candidate missing"])
        self.assertEqual(result["changes"][1]["only_at_0db"], [2.0])
        self.assertEqual(result["changes"][-1]["time"], 4.0)
        self.assertAlmostEqual(result["worst"]["difference"], 0.8)
        self.assertEqual((result["worst"]["time"], result["worst"]["score"]),
                         (2.0, "original_probability"))

    def test_a_score_that_disappears_is_a_change(self):
        reference = manifest(candidates=[candidate(1.0)])
        scaled = manifest(candidates=[candidate(1.0, prominence=None)])
        result = level_check.compare(reference, scaled, [-1.0], 40.0)
        self.assertEqual([c["what"] for c in result["changes"]],
                         ["prominence_probability present"])

    def test_candidate_peaks_are_relative_to_the_loudest_sample(self):
        pcm = np.zeros(48000, np.int16)
        pcm[4800], pcm[24000 + 100] = 20000, 200
        peaks = level_check.candidate_peaks(pcm, [0.1, 0.5, 0.9])
        self.assertAlmostEqual(peaks[0], 0.0)
        self.assertAlmostEqual(peaks[1], -40.0)
        self.assertAlmostEqual(peaks[2], 20 * np.log10(1 / 20000))


if __name__ == "__main__":
    unittest.main()
