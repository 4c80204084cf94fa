#!/bin/sh
# check_not_needed.sh PROGRAM LIBRARY...: fails when PROGRAM records any LIBRARY as needed at its
# start (readelf's NEEDED entries), naming it.
program=$1
shift
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p') || exit 2
[ -n "$needed" ] || { echo "no NEEDED entries read from $program" >&2; exit 2; }
status=0
for lib in "$@"; do
  if echo "$needed" | grep -q "^$lib\.so"; then
    echo "$program needs $lib at its start" >&2
    status=1
  fi
done
exit $status
