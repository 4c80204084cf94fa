#!/usr/bin/env bash
# The station's start against a bare Qt window of the same size, interleaved: milliseconds from
# exec to the mapped window, and resident memory 3 s after it (start_probe).
#
#   bench/start_vs_bare.sh [--build DIR] [--rounds N]
#
# The station runs from a copy of the build's program folder (build/dist/app, target `dist`)
# with empty tables, a home of its own and the virtual camera. Uses $DISPLAY, or starts Xvfb
# (installed by hand; not a dependency of the build) on a free display and stops it after.
set -euo pipefail

build=build
rounds=7
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rounds N]" >&2; exit 2 ;;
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
mkdir -p "$work/home"
station() {
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
      XDG_DATA_HOME="$work/home/.local/share" VENULUX_VIRTUAL_CAMERA=1 \
      "$probe" "$work/app/Venulux"
}
reference() { "$probe" "$bare"; }

declare -a sm sr bm br
for r in $(seq 1 "$rounds"); do
  # The order swapped every round, so that neither always runs on a warm cache.
  if [ $((r % 2)) -eq 1 ]; then s=$(station 2>/dev/null); b=$(reference 2>/dev/null)
  else b=$(reference 2>/dev/null); s=$(station 2>/dev/null); fi
  eval "$(echo "$s" | sed 's/mapped_ms=/s_ms=/; s/rss_kb=/s_kb=/' | tr ' ' '\n')"
  eval "$(echo "$b" | sed 's/mapped_ms=/b_ms=/; s/rss_kb=/b_kb=/' | tr ' ' '\n')"
  sm+=("$s_ms"); sr+=("$s_kb"); bm+=("$b_ms"); br+=("$b_kb")
  echo "round $r: station ${s_ms} ms ${s_kb} kB, bare ${b_ms} ms ${b_kb} kB"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms=$(median "${sm[@]}"); mr=$(median "${sr[@]}"); bms=$(median "${bm[@]}"); bmr=$(median "${br[@]}")
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$ms" -v b="$bms" -v c="$mr" -v d="$bmr" 'BEGIN {
  printf "median exec to mapped: station %d ms, bare %d ms, %.2fx\n", a, b, a / b
  printf "median memory 3 s after: station %d kB, bare %d kB, %.2fx\n", c, d, c / d }'
