#!/usr/bin/env bash
# Backup, restore and verify of vxbackup against plain copies of the same pictures, interleaved.
#
#   bench/backup_vs_copy.sh [--build DIR] [--rounds N] [--old VXBACKUP] [--work DIR] [--random]
#                           [FILES...]
#
# For each number of pictures (default 300 3000) a data folder of camera-like JPEG pictures
# (six per client and day, made once by bench_backup and copied) and two table files is built
# under the work folder (default /tmp/venulux-bench-copy, kept between runs). Each round times,
# one after the other (the order swapped every round):
#   backup   vxbackup backup DATA F            against  tar cf T -C TREE data && sync
#   restore  vxbackup restore --no-table-check F DEST/data
#                                              against  pigz -dc T.gz | tar xf - -C DEST && sync
#   verify   vxbackup verify F                 against  pigz -t T.gz
# and prints the medians, their ratios and vxbackup's peak memory. With --old, an earlier
# vxbackup is timed too and the backup sizes are compared. With --random the pictures are random
# bytes of the same sizes, which nothing shrinks (the stored-block path). Needs pigz and GNU time
# (scripts/install-deps.sh installs them). Writes are synced before each timed step so that
# one step does not pay for the last one's writing.
set -euo pipefail

build=build
rounds=3
old=""
work=/tmp/venulux-bench-copy
kind=jpeg
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --old) old=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --random) kind=random; shift ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(300 3000)
vx=$(realpath "$build/tools/vxbackup")
maker=$(realpath "$build/bench/bench_backup")
for tool in pigz /usr/bin/time "$vx" "$maker"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
mkdir -p "$work"

# 300 distinct pictures (50 clients x 6 slots) and the two tables, made by the benchmark program.
src=$work/src
if [ ! -d "$src/pics" ]; then
  (cd "$work" && VENULUX_BENCH_DATA=$src QT_QPA_PLATFORM=offscreen "$maker" \
    --benchmark_filter=BM_Verify --benchmark_min_time=0.001 >/dev/null)
fi

if [ "$kind" = random ] && [ ! -d "$work/src-random" ]; then
  cp -r "$src" "$work/src-random.tmp"
  find "$work/src-random.tmp/pics" -name '*.jpg' | while read -r f; do
    head -c "$(stat -c %s "$f")" /dev/urandom > "$f"
  done
  mv "$work/src-random.tmp" "$work/src-random"
fi
[ "$kind" = random ] && src=$work/src-random

tree_of() { # $1 files -> folder holding data/
  local n=$1 t=$work/tree-$kind-$1
  if [ ! -f "$t/complete" ]; then
    rm -rf "$t"; mkdir -p "$t/data/pics"
    cp "$src/cust.db" "$src/vx.db" "$t/data/"
    for ((c = 1; c <= n / 6; c++)); do
      cp -r "$src/pics/$(( (c - 1) % 50 + 1 ))" "$t/data/pics/$c"
    done
    touch "$t/complete"
  fi
  echo "$t"
}

# Runs a command under GNU time after a sync; sets s (seconds) and m (peak kB).
timed() {
  sync
  if ! /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >/dev/null; then
    echo "failed: $*" >&2; exit 1
  fi
  read -r s m < "$work/time.out"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "# $kind pictures, $(date -u '+%F %T') UTC, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, rounds $rounds"
for n in "${sizes[@]}"; do
  t=$(tree_of "$n")
  out=$work/out-$n
  rm -rf "$out"; mkdir -p "$out"
  tar cf "$out/ref.tar" -C "$t" data
  pigz -c "$out/ref.tar" > "$out/ref.tar.gz"
  declare -A times=()
  peak_b=0; peak_r=0; peak_v=0
  for ((r = 1; r <= rounds; r++)); do
    steps=(ref ours old)
    (( r % 2 == 0 )) && steps=(old ours ref)
    for who in "${steps[@]}"; do
      case $who in
        ref)
          timed sh -c "tar cf '$out/ref.tar' -C '$t' data && sync"; times[b_ref]+="$s "
          rm -rf "$out/dest"; mkdir -p "$out/dest"
          timed sh -c "pigz -dc '$out/ref.tar.gz' | tar xf - -C '$out/dest' && sync"; times[r_ref]+="$s "
          timed pigz -t "$out/ref.tar.gz"; times[v_ref]+="$s "
          ;;
        ours|old)
          [ "$who" = old ] && [ -z "$old" ] && continue
          prog=$vx; [ "$who" = old ] && prog=$old
          # The tables here are stand-ins: ours would refuse to call them sound (exit 4).
          # An older vxbackup may not know the option (nor check the tables).
          nocheck=(--no-table-check)
          [ "$who" = old ] && ! "$old" --help 2>&1 | grep -q -- --no-table-check && nocheck=()
          timed "$prog" backup "${nocheck[@]}" "$t/data" "$out/$who.backup"; times[b_$who]+="$s "
          [ "$who" = ours ] && (( m > peak_b )) && peak_b=$m
          rm -rf "$out/dest-$who"
          timed "$prog" restore --no-table-check "$out/$who.backup" "$out/dest-$who/data"; times[r_$who]+="$s "
          [ "$who" = ours ] && (( m > peak_r )) && peak_r=$m
          timed "$prog" verify "$out/$who.backup"; times[v_$who]+="$s "
          [ "$who" = ours ] && (( m > peak_v )) && peak_v=$m
          ;;
      esac
    done
  done
  diff -r "$t/data" "$out/dest-ours/data" >/dev/null || { echo "restored tree differs" >&2; exit 1; }
  bytes=$(du -sb "$t/data" | cut -f1)
  echo "## $n pictures, $((bytes / 1000000)) MB; medians of $rounds in seconds"
  for step in b r v; do
    ref=$(echo ${times[${step}_ref]} | tr ' ' '\n' | median)
    ours=$(echo ${times[${step}_ours]} | tr ' ' '\n' | median)
    line="$step: ref $ref  vxbackup $ours  ratio $(awk -v a="$ours" -v b="$ref" 'BEGIN {printf "%.2f", a / b}')"
    if [ -n "$old" ]; then
      o=$(echo ${times[${step}_old]} | tr ' ' '\n' | median)
      line+="  old $o"
    fi
    echo "$line"
  done
  echo "peak memory MB: backup $((peak_b / 1024))  restore $((peak_r / 1024))  verify $((peak_v / 1024))"
  echo "sizes: backup $(stat -c %s "$out/ours.backup")  tar.gz $(stat -c %s "$out/ref.tar.gz")" \
       "${old:+ old backup $(stat -c %s "$out/old.backup")}"
  rm -rf "$out"
  unset times
done
