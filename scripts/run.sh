#!/usr/bin/env bash
# Builds the station and starts it from its program folder (build/dist/app).
# Without a capture machine on USB (vendor 055f, product c211 or c212) the virtual one is used.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh

has_capture_machine() {
  local dev
  for dev in /sys/class/video4linux/video*; do
    [ -e "$dev" ] || continue
    local usb
    usb=$(readlink -f "$dev/device/..") || continue
    if [ "$(cat "$usb/idVendor" 2>/dev/null)" = "055f" ]; then
      case "$(cat "$usb/idProduct" 2>/dev/null)" in
        c211|c212) return 0 ;;
      esac
    fi
  done
  return 1
}

if [ -z "${VENULUX_VIRTUAL_CAMERA:-}" ] && ! has_capture_machine; then
  echo "No capture machine attached: starting with the virtual one."
  export VENULUX_VIRTUAL_CAMERA=1
fi

exec build/dist/app/Venulux "$@"
