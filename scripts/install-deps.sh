#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
# Only packages that are missing are installed; run as root or with sudo available.
set -euo pipefail

packages=(
  # build
  cmake g++ ccache make pkg-config git
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libqt6svg6
  libopencv-dev libgmp-dev nlohmann-json3-dev googletest libgtest-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  # run time (the ffmpeg program renders the overlay videos; the tests also make media with it)
  ffmpeg fonts-dejavu-core
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # GUI tests and screenshots
  xvfb xauth
  # tests of the run generator (range commands are spoken) and of the accuracy benchmark (the
  # generic onset detector it compares against)
  espeak-ng aubio-tools
  # tests of the real-recording label and scoring rules, and of the real-sound benchmark's
  # composition and level-check rules (numpy)
  python3 python3-numpy
)
if [[ "${WITH_TRAINING:-0}" == 1 ]]; then
  packages+=(python3-torch python3-onnx python3-numpy)
fi
if [[ "${WITH_FUZZ:-0}" == 1 ]]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [[ "${WITH_BENCH:-0}" == 1 ]]; then
  packages+=(time)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [[ $(id -u) != 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
