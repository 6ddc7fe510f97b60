#!/usr/bin/python3
"""Trains the timer model "timer-audio-classifier.onnx".

The program adds a start beep for a stage without one when the best of its scan windows reaches
0.95, so the model is calibrated on the validation stages of our own shots, replayed as the
program predicts: the best-window score that --own-recall of the stages with a beep reach becomes
0.95, unless the predictions (within 50 ms of the true beep) are then right for fewer than
--min-precision of those stages, in which case the lowest score that keeps that precision does.
"""

import common
import timer_common

FILE_NAME = "timer-audio-classifier.onnx"


def main():
    parser = common.standard_arguments(__doc__)
    parser.add_argument("--min-precision", type=float, default=0.99)
    parser.add_argument("--own-recall", type=float, default=1.0)
    timer_common.add_timer_arguments(parser)
    args = parser.parse_args()
    common.log("timer model")
    timer_common.train_and_ship(args, FILE_NAME, 0.95, args.min_precision, width=32, seed_offset=4,
                                report_name="timer", own_recall=args.own_recall)


if __name__ == "__main__":
    common.main_guard(main)
