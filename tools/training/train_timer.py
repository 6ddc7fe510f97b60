#!/usr/bin/python3
"""Trains the timer model "timer-audio-classifier.onnx".

The program adds a start beep for a stage without one when the best of its scan windows reaches
0.95, so the model is calibrated on the validation stages: the lowest best-window score at which
the replayed predictions still land within 50 ms of a true beep for --min-precision of the stages
becomes 0.95.
"""

import common
import timer_common

FILE_NAME = "timer-audio-classifier.onnx"


def main():
    parser = common.standard_arguments(__doc__)
    parser.add_argument("--min-precision", type=float, default=0.99)
    args = parser.parse_args()
    common.log("timer model")
    timer_common.train_and_ship(args, FILE_NAME, 0.95, args.min_precision, width=32, seed_offset=4,
                                report_name="timer")


if __name__ == "__main__":
    common.main_guard(main)
