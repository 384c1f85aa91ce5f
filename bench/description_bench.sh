#!/usr/bin/env bash
# Times tulvar-plot reading huge descriptions, an older build against a newer one, pinned to two
# processors: wall time and peak memory from /usr/bin/time -v. Each size (in megabytes) makes two
# descriptions in a temporary folder: whitespace before a small object (it renders), and only
# whitespace (it is refused; the place of the fault is found by reading the file again).
#
#   bench/description_bench.sh OLD_TULVAR_PLOT NEW_TULVAR_PLOT [MEGABYTES ...]
#   e.g. bench/description_bench.sh /opt/old/tulvar-plot build/bin/tulvar-plot 250 500 1000
set -u
old=$1; new=$2; shift 2
sizes=${*:-250 500 1000}
work=$(mktemp -d "${TMPDIR:-/tmp}/tulvar-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT

# One request: "seconds megabytes exit-status".
measure() {
    /usr/bin/time -v -o "$work/time.txt" taskset -c 0,1 "$1" "$2" -o "$work/out" >/dev/null 2>&1
    local status=$?
    awk -F': ' -v status=$status '
        /Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]}
        /Maximum resident set size/ {kb = $2}
        END {printf "%.2f %.0f %d\n", s, kb / 1024, status}' "$work/time.txt"
}

printf '%-28s %10s %10s %10s %10s\n' input "old s" "old MB" "new s" "new MB"
for mb in $sizes; do
    for kind in object whitespace; do
        desc="$work/$kind-$mb.json"
        /usr/bin/python3 - "$desc" "$mb" "$kind" <<'PY'
import sys
path, mb, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
line = b" " * 79 + b"\n"
with open(path, "wb") as f:
    for _ in range(mb * 10**6 // len(line) // 1000):
        f.write(line * 1000)
    if kind == "object":
        f.write(b'{"PIC_WIDTH": 300, "PIC_HEIGHT": 200}\n')
PY
        read -r os om ox <<<"$(measure "$old" "$desc")"
        read -r ns nm nx <<<"$(measure "$new" "$desc")"
        printf '%-28s %10s %10s %10s %10s   (exit %s / %s)\n' "$mb MB, $kind" "$os" "$om" "$ns" "$nm" "$ox" "$nx"
        rm -f "$desc"
    done
done
