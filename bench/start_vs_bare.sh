#!/usr/bin/env bash
# The station's start against a bare Qt window of the same size, interleaved: milliseconds from
# exec to the mapped window, and resident memory 3 s after it (start_probe).
#
#   bench/start_vs_bare.sh [--build DIR] [--rounds N] [--before APPDIR]
#
# --before APPDIR adds another station's program folder (an earlier build's dist/app) to every
# round, so that a change is measured against the code before it in the same loop.
#
# The station runs from a copy of the build's program folder (build/dist/app, target `dist`)
# with empty tables, a home of its own and the virtual camera. Uses $DISPLAY, or starts Xvfb
# (installed by hand; not a dependency of the build) on a free display and stops it after.
set -euo pipefail

build=build
rounds=7
before=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rounds N] [--before APPDIR]" >&2; exit 2 ;;
  esac
done
probe=$(realpath "$build/bench/start_probe")
bare=$(realpath "$build/bench/bare_window")
app=$(realpath "$build/dist/app")
work=$(mktemp -d /tmp/venulux-start.XXXXXX)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "no \$DISPLAY and no Xvfb" >&2; exit 1; }
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1366x768x24 >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  sleep 1
fi

cp -a "$app" "$work/app"
[ -n "$before" ] && cp -a "$before" "$work/before"
mkdir -p "$work/home" "$work/home-before"
# Each station in a home of its own, so that neither finds the other's settings.
run_station() { # FOLDER HOME
  env HOME="$2" XDG_CONFIG_HOME="$2/.config" XDG_CACHE_HOME="$2/.cache" \
      XDG_DATA_HOME="$2/.local/share" VENULUX_VIRTUAL_CAMERA=1 \
      "$probe" "$1/Venulux"
}
station() { run_station "$work/app" "$work/home"; }
earlier() { run_station "$work/before" "$work/home-before"; }
reference() { "$probe" "$bare"; }

declare -a sm sr bm br em er
for r in $(seq 1 "$rounds"); do
  # The order turns every round, so that none always runs first or on a warm cache.
  order=(station reference)
  [ -n "$before" ] && order=(station earlier reference)
  k=$(( (r - 1) % ${#order[@]} ))
  rotated=("${order[@]:k}" "${order[@]:0:k}")
  line="round $r:"
  for who in "${rotated[@]}"; do
    out=$($who 2>/dev/null)
    ms=$(echo "$out" | sed -n 's/.*mapped_ms=\([0-9]*\).*/\1/p')
    kb=$(echo "$out" | sed -n 's/.*rss_kb=\([0-9]*\).*/\1/p')
    case $who in
      station) sm+=("$ms"); sr+=("$kb") ;;
      earlier) em+=("$ms"); er+=("$kb") ;;
      reference) bm+=("$ms"); br+=("$kb") ;;
    esac
    line="$line $who ${ms} ms ${kb} kB,"
  done
  echo "${line%,}"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms=$(median "${sm[@]}"); mr=$(median "${sr[@]}"); bms=$(median "${bm[@]}"); bmr=$(median "${br[@]}")
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$ms" -v b="$bms" -v c="$mr" -v d="$bmr" 'BEGIN {
  printf "median exec to mapped: station %d ms, bare %d ms, %.2fx\n", a, b, a / b
  printf "median memory 3 s after: station %d kB, bare %d kB, %.2fx\n", c, d, c / d }'
if [ -n "$before" ]; then
  ems=$(median "${em[@]}"); emr=$(median "${er[@]}")
  awk -v a="$ems" -v b="$bms" -v c="$emr" -v d="$bmr" 'BEGIN {
    printf "before (--before): %d ms, %.2fx; %d kB, %.2fx\n", a, a / b, c, c / d }'
fi
