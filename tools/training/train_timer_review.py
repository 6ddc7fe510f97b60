#!/usr/bin/python3
"""Trains the review timer model "timer-audio-review-classifier.onnx".

The program only proposes its answers for review (at 0.5) where they disagree with the accepted
beeps, so it is calibrated for recall: the best-window score at which the replayed stage
predictions keep --min-precision becomes 0.5. A second network (its own seed and width) rather
than a copy of the timer model, so that its mistakes differ.
"""

import common
import timer_common

FILE_NAME = "timer-audio-review-classifier.onnx"


def main():
    parser = common.standard_arguments(__doc__)
    parser.add_argument("--min-precision", type=float, default=0.9)
    timer_common.add_timer_arguments(parser)
    args = parser.parse_args()
    common.log("review timer model")
    timer_common.train_and_ship(args, FILE_NAME, 0.5, args.min_precision, width=24, seed_offset=5,
                                report_name="timer-review")


if __name__ == "__main__":
    common.main_guard(main)
