#!/usr/bin/env bash
# Records three seconds of MJPG 1920x1080 and of YUY2 640x480 from the generic
# simulated camera and reads them back: mjpeg and h264, about 90 frames and 3 s each.
set -euo pipefail
record_sample=$1
avi_probe=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export KYVERO_SIMULATED_CAMERAS=generic

check() {  # format width height codec
  local path probe frames duration
  path=$("$record_sample" --format "$1" --width "$2" --height "$3" --seconds 3 --out "$out/$1" | tail -n 1)
  probe=$("$avi_probe" "$path")
  echo "$1 $2x$3: $probe"
  [[ $probe =~ ^codec=$4\ width=$2\ height=$3\ frames=([0-9]+)\ duration=([0-9.]+)$ ]] || { echo "unexpected probe"; exit 1; }
  frames=${BASH_REMATCH[1]}
  duration=${BASH_REMATCH[2]}
  (( frames >= 75 && frames <= 95 )) || { echo "frames $frames, not about 90"; exit 1; }
  awk -v d="$duration" 'BEGIN { exit !(d >= 2.8 && d <= 3.3) }' || { echo "duration $duration, not about 3 s"; exit 1; }
}

check MJPG 1920 1080 mjpeg
check YUY2 640 480 h264
