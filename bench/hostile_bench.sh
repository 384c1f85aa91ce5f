#!/usr/bin/env bash
# Times whole tulvar-plot requests of the hostile inputs (bench/hostile_inputs.py), an older build
# against a newer one in turn, pinned to two processors: wall time and peak memory from
# /usr/bin/time -v, and whether the two PNGs hold the same pixels.
#
#   bench/hostile_bench.sh OLD_TULVAR_PLOT NEW_TULVAR_PLOT [KIND:COUNT ...]
#   e.g. bench/hostile_bench.sh /opt/old/tulvar-plot build/bin/tulvar-plot bars:100000 stars:1000000
#
# RUNS (environment, default 3) requests of each build per input, alternating; the median is shown.
set -u
old=$1; new=$2; shift 2
inputs=${*:-bars:100000 stars:1000000 texts:300000 huge:32767}
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# One request: "seconds kilobytes exit-status".
measure() {
    local plot=$1 desc=$2 out=$3
    /usr/bin/time -v -o "$work/time.txt" taskset -c 0,1 "$plot" "$desc" -o "$out" >/dev/null 2>&1
    local status=$?
    local wall kb
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    echo "$wall $kb $status"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# The decoded pixels of a PNG, so that a different encoding of the same picture counts as equal.
pixels() {
    /usr/bin/python3 - "$1" <<'PY'
import hashlib, struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, w, h = 8, b"", 0, 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IHDR": w, h = struct.unpack(">II", data[pos + 8:pos + 16])
    if kind == b"IDAT": idat += data[pos + 8:pos + 8 + n]
    pos += 12 + n
# The filtered rows hash the same for the same pixels only with the same filters; undo them.
raw, bpp = zlib.decompress(idat), 3
stride, prev, out = w * bpp, bytearray(w * bpp), hashlib.sha256()
for y in range(h):
    f, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for x in range(stride):
        a = row[x - bpp] if x >= bpp else 0
        b, c = prev[x], prev[x - bpp] if x >= bpp else 0
        if f == 1: row[x] = (row[x] + a) & 255
        elif f == 2: row[x] = (row[x] + b) & 255
        elif f == 3: row[x] = (row[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out.update(row); prev = row
print(w, h, out.hexdigest())
PY
}

printf '%-16s %10s %10s %8s %10s %10s %8s  %s\n' input old_s new_s ratio old_MB new_MB mem pixels
for item in $inputs; do
    kind=${item%%:*}; count=${item#*:}
    desc="$work/$kind.json"
    "$here/hostile_inputs.py" "$kind" "$count" >"$desc"
    : >"$work/old.txt"; : >"$work/new.txt"
    for ((i = 0; i < runs; i++)); do
        measure "$old" "$desc" "$work/old_$kind" >>"$work/old.txt"
        measure "$new" "$desc" "$work/new_$kind" >>"$work/new.txt"
    done
    ot=$(cut -d' ' -f1 "$work/old.txt" | median); nt=$(cut -d' ' -f1 "$work/new.txt" | median)
    om=$(cut -d' ' -f2 "$work/old.txt" | median); nm=$(cut -d' ' -f2 "$work/new.txt" | median)
    os=$(tail -1 "$work/old.txt" | cut -d' ' -f3); ns=$(tail -1 "$work/new.txt" | cut -d' ' -f3)
    same="exit $os/$ns"
    if [ -f "$work/old_$kind.png" ] && [ -f "$work/new_$kind.png" ]; then
        [ "$(pixels "$work/old_$kind.png")" = "$(pixels "$work/new_$kind.png")" ] && same=same || same=DIFFERENT
    fi
    rm -f "$work"/old_"$kind".* "$work"/new_"$kind".*
    printf '%-16s %10.2f %10.2f %8.1f %10.0f %10.0f %8.1f  %s\n' "$kind:$count" "$ot" "$nt" \
        "$(echo "$ot / $nt" | bc -l)" "$(echo "$om / 1024" | bc -l)" "$(echo "$nm / 1024" | bc -l)" \
        "$(echo "$om / $nm" | bc -l)" "$same"
done
