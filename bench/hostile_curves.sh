#!/bin/bash
# Times the long-curve descriptions of bench/hostile_curves.py with two builds of tulvar-plot, one
# request each, side by side, pinned to two processors, and checks that both draw the same pixels.
#
#   bench/hostile_curves.sh OLD_TULVAR_PLOT NEW_TULVAR_PLOT [POINTS] [ROWS]
#   e.g. bench/hostile_curves.sh /path/to/old/tulvar-plot build/bin/tulvar-plot 1000000
#
# Prints a row per description: seconds and peak resident memory (from /usr/bin/time -v) of each
# build, their ratio, and whether the decoded pictures are the same (through ImageMagick's convert
# when it is there, else by comparing the PNG files' bytes, which the same encoder makes the same).
set -u
old=$1; new=$2; points=${3:-1000000}; rows=${4:-curve,wide,dashed,dashed1,area}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/hostile_curves.py" "$work" --points "$points" --rows "$rows" || exit 1

measure() {  # BINARY DESCRIPTION OUTPUT_BASE -> "seconds peak_kb"
  /usr/bin/time -v -o "$work/time.txt" taskset -c 0,1 "$1" "$2" -o "$3" >/dev/null 2>&1
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { kb = $2 } END { printf "%.2f %d\n", s, kb }' "$work/time.txt"
}
pixels() {
  if convert "$1" ppm:- >/dev/null 2>&1; then convert "$1" ppm:- | sha256sum; else sha256sum <"$1"; fi
}

printf "%-8s %10s %10s %9s %9s %8s %s\n" row "old s" "new s" "old MB" "new MB" "speed-up" pictures
for row in ${rows//,/ }; do
  desc="$work/$row.json"
  read -r ts tm <<<"$(measure "$old" "$desc" "$work/old_$row")"
  read -r ns nm <<<"$(measure "$new" "$desc" "$work/new_$row")"
  same=differ
  [ "$(pixels "$work/old_$row.png")" = "$(pixels "$work/new_$row.png")" ] && same=same
  printf "%-8s %10s %10s %9d %9d %7.1fx %s\n" "$row" "$ts" "$ns" $((tm / 1024)) $((nm / 1024)) \
    "$(echo "$ts / ($ns + 0.005)" | bc -l)" "$same"
done
