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

# The decoded pixels of a PNG as RGBA rows, so that another encoding of the same picture (palette
# or truecolour, other filters) counts as equal. Prints nothing and fails on a form it cannot read.
pixels() {
    /usr/bin/python3 - "$1" <<'PY'
import hashlib, struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, chunks = 8, b"", {}
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IDAT": idat += body
    else: chunks[kind] = body
    pos += 12 + n
w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
if interlace or (colour != 3 and depth != 8):
    sys.exit("unsupported PNG form")
bits = channels * depth
stride, bpp = (w * bits + 7) // 8, max(1, bits // 8)
raw, prev, out = zlib.decompress(idat), bytearray(stride), hashlib.sha256()
palette = chunks.get(b"PLTE", b"")
alpha = chunks.get(b"tRNS", b"")
def table(channel):
    if colour != 3: return None
    t = bytearray(256)
    for i in range(min(256, len(palette) // 3)): t[i] = palette[3 * i + channel]
    return bytes(t)
reds, greens, blues = table(0), table(1), table(2)
alphas = bytes((alpha[i] if i < len(alpha) else 255) for i in range(256))
per_byte = 8 // depth if colour == 3 else 1
unpack = [bytes((v >> (8 - depth * (k + 1))) & ((1 << depth) - 1) for k in range(per_byte)) for v in range(256)]
for y in range(h):
    f, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    if f != 0:
        for x in range(stride):
            a = row[x - bpp] if x >= bpp else 0
            b, c = prev[x], prev[x - bpp] if x >= bpp else 0
            if f == 1: row[x] = (row[x] + a) & 255
            elif f == 2: row[x] = (row[x] + b) & 255
            elif f == 3: row[x] = (row[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    prev = row
    rgba = bytearray(4 * w)
    if colour == 3:
        index = (bytes(row) if depth == 8 else b"".join(unpack[v] for v in row))[:w]
        rgba[0::4], rgba[1::4] = index.translate(reds), index.translate(greens)
        rgba[2::4], rgba[3::4] = index.translate(blues), index.translate(alphas)
    elif colour == 6: rgba[:] = row
    elif colour == 2:
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = row[0::3], row[1::3], row[2::3], b"\xff" * w
    elif colour == 0:
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = row, row, row, b"\xff" * w
    else:
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = row[0::2], row[0::2], row[0::2], row[1::2]
    out.update(rgba)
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
        if ! op=$(pixels "$work/old_$kind.png") || ! np=$(pixels "$work/new_$kind.png"); then same=UNREAD
        elif [ "$op" = "$np" ]; then same=same
        else same=DIFFERENT
        fi
    fi
    rm -f "$work"/old_"$kind".* "$work"/new_"$kind".*
    printf '%-16s %10.2f %10.2f %8.1f %10.0f %10.0f %8.1f  %s\n' "$kind:$count" "$ot" "$nt" \
        "$(echo "$ot / $nt" | bc -l)" "$(echo "$om / 1024" | bc -l)" "$(echo "$nm / 1024" | bc -l)" \
        "$(echo "$om / $nm" | bc -l)" "$same"
done
