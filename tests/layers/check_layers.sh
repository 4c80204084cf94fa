#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The dependency rule of the README, checked on the sources and on the tools as built:
# a folder includes only its own headers and those of the folders below it, and the command-line
# tools link no window toolkit (and, where they have no use for them, no server or clip library).
#   check_layers.sh SOURCE_ROOT TOOL...
set -euo pipefail
root=$1
shift
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

# Longest first, so that a file of analysis/clip is not taken for one of analysis.
folders=(platform/registry platform/ui platform/shell platform/jpeg platform/dshow platform/clip
         platform/libload records_pg records capture analysis/clip analysis texts report
         app/screens app setup tools)
platform="platform/registry platform/ui platform/shell platform/jpeg platform/dshow platform/clip platform/libload"

# What each folder may include besides itself: the folders below it, with what they stand on.
declare -A may=(
  [platform/registry]="" [platform/ui]="" [platform/shell]="" [platform/jpeg]="" [platform/libload]=""
  [platform/dshow]="platform/jpeg"
  [platform/clip]="platform/jpeg"
  [records]="platform/shell platform/jpeg"
  [records_pg]="records platform/shell platform/jpeg"
  [capture]="$platform"
  [analysis]=""
  [analysis/clip]="analysis platform/clip platform/jpeg"
  [texts]="platform/registry platform/shell analysis"
  [report]="records platform/shell platform/jpeg analysis analysis/clip platform/clip texts platform/registry"
  [app/screens]="$platform records records_pg capture analysis analysis/clip texts report"
  [app]="$platform records records_pg capture analysis analysis/clip texts report app/screens"
  [setup]="$platform"
  [tools]="$platform records records_pg analysis analysis/clip texts report"
)
# Single files that stand lower than the rest of their folder: the report's commands show boxes,
# and the station's log and store start-up (venulux_core) sit below the screens.
declare -A mayFile=(
  [report/ReportCommands.cpp]="platform/ui"
  [report/ReportCommands.h]="platform/ui"
)
coreHeaders="app/AppLog.h app/BackupFlow.h app/DataModuleStart.h app/SettingsDamage.h"

# Sets $folder to the code folder holding path, or to nothing.
folderOf() {
  local f
  folder=
  for f in "${folders[@]}"; do
    if [[ $1 == "$f"/* ]]; then folder=$f; return; fi
  done
}

checked=0
while IFS= read -r -d '' file; do
  rel=${file#"$root"/}
  folderOf "$rel"
  own=$folder
  [ -n "$own" ] || continue
  checked=$((checked + 1))
  while IFS= read -r inc; do
    folderOf "$inc"
    target=$folder
    [ -n "$target" ] || continue
    [ "$target" = "$own" ] && continue
    allowed=" ${may[$own]} ${mayFile[$rel]:-} "
    [[ $allowed == *" $target "* ]] && continue
    if [ "$own" = app/screens ] && [[ " $coreHeaders " == *" $inc "* ]]; then continue; fi
    bad "$rel includes $inc, from a folder above $own"
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$file")
done < <(find "$root" \( -path "$root/build" -o -path "$root/tests" -o -path "$root/bench" \
                         -o -path "$root/fuzz" -o -path "$root/.git" \) -prune \
                      -o \( -name '*.h' -o -name '*.cpp' \) -print0)
[ "$checked" -gt 100 ] || bad "only $checked source files found under $root"

# The tools as linked: nothing of the window toolkit anywhere; no server library where the tool
# never speaks to the server, no clip or measuring libraries where it never measures.
needed() { readelf -d "$1" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p'; }
refuse() {
  local prog=$1 lib
  shift
  local libs
  libs=$(needed "$prog")
  [ -n "$libs" ] || bad "$(basename "$prog"): no libraries read"
  for lib in "$@"; do
    if grep -q "^$lib" <<<"$libs"; then bad "$(basename "$prog") links $lib"; fi
  done
}
for prog in "$@"; do
  case $(basename "$prog") in
    vxtables) refuse "$prog" libQt6Widgets libpq libopencv libav ;;
    vxbackup) refuse "$prog" libQt6Widgets libQt6Gui libpq libopencv libav ;;
    vxstore) refuse "$prog" libQt6Widgets libopencv libav ;;
    vxreport) refuse "$prog" libQt6Widgets libpq ;;
    vxmeasure) refuse "$prog" libQt6Widgets libpq ;;
    *) bad "no rule for $prog" ;;
  esac
done

exit $fail
