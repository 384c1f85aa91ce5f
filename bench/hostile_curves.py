#!/usr/bin/python3
"""Writes plot descriptions of long curves that are costly to draw, one file per row.

    bench/hostile_curves.py OUT_DIR [--points N] [--rows a,b,...]

Rows (N points each, 10^6 by default; with --x10 "curve" is also written with 10 N points):
  curve   one default curve (width 1), a zig-zag from the bottom of the plot to its top and back
  wide    the same zig-zag with a solid pen of width 2
  dashed  a zig-zag of 1 % of the height with a dashed pen of width 2 on an 8000 x 6000 picture
  dashed1 the same with a dashed pen of width 1
  area    a filled area between two zig-zag curves of N points each

The zig-zag goes up and down with every point while x moves on by a fraction of a pixel, so the
whole polyline overlaps itself in every column: the worst case for a rasteriser that takes a
stroke as one shape. A fixed seed keeps the files the same from run to run.
"""

import argparse
import os
import random


def zigzag(n, seed, low=0.0, high=100.0, band=None):
    """Points from x 0 to 1000; with `band`, the zig-zag is that high and climbs from low to high."""
    rng = random.Random(seed)
    for i in range(n):
        if band is not None:
            base = low + (high - low - band) * i / max(n - 1, 1)
            lo, hi = base, base + band
        else:
            lo, hi = low, high
        span = hi - lo
        # Up and down by most of the range, never quite the same twice.
        edge = hi if i % 2 else lo
        y = edge - (span * 0.2 * rng.random() if i % 2 else -span * 0.2 * rng.random())
        yield i * (1000.0 / max(n - 1, 1)), y


def points_json(points):
    return ",".join('{"X":%.6f,"Y":%.6f}' % p for p in points)


def curve_block(points, extra):
    head = ",".join('"%s":%s' % (k, v) for k, v in extra.items())
    return '{%s%s"DATA":[%s]}' % (head, "," if head else "", points_json(points))


def description(settings, blocks, areas=None):
    head = ",".join('"%s":%s' % (k, v) for k, v in settings.items())
    body = '{%s,"DATA":[%s]' % (head, ",".join(blocks))
    if areas:
        body += ',"FLAECHEN_DATA":[%s]' % ",".join(areas)
    return body + "}\n"


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out_dir")
    parser.add_argument("--points", type=int, default=1000000)
    parser.add_argument("--rows", default="curve,wide,dashed,dashed1,area")
    parser.add_argument("--x10", action="store_true", help="also write curve_x10 with 10 N points")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    n = args.points
    base = {"PIC_WIDTH": 800, "PIC_HEIGHT": 600, "IMAGE_FORMAT": '"png"',
            "CHART_MIN_Y": -10, "CHART_MAX_Y": 110, "CHART_MIN_X": 0, "CHART_MAX_X": 1000}
    big = dict(base, PIC_WIDTH=8000, PIC_HEIGHT=6000)
    rows = set(args.rows.split(","))
    colour = {"R": 0, "G": 70, "B": 160}
    wide = dict(colour, WIDTH=2)
    if "curve" in rows:
        write(os.path.join(args.out_dir, "curve.json"),
              description(base, [curve_block(zigzag(n, 1), colour)]))
        if args.x10:
            write(os.path.join(args.out_dir, "curve_x10.json"),
                  description(base, [curve_block(zigzag(10 * n, 1), colour)]))
    if "wide" in rows:
        write(os.path.join(args.out_dir, "wide.json"),
              description(base, [curve_block(zigzag(n, 2), wide)]))
    if "dashed" in rows:
        write(os.path.join(args.out_dir, "dashed.json"),
              description(big, [curve_block(zigzag(n, 3, band=1.0), dict(wide, PEN_STYLE=1))]))
    if "dashed1" in rows:
        write(os.path.join(args.out_dir, "dashed1.json"),
              description(big, [curve_block(zigzag(n, 3, band=1.0), dict(colour, PEN_STYLE=1))]))
    if "area" in rows:
        lower = curve_block(zigzag(n, 4, 0.0, 40.0), {"PLOT_ID": '"LOWER"'})
        upper = curve_block(zigzag(n, 5, 60.0, 100.0), {"PLOT_ID": '"UPPER"', "R": 200, "G": 60, "B": 0})
        area = ('{"R":0,"G":0,"B":0,"R_BKG":180,"G_BKG":220,"B_BKG":255,"DATA":['
                '{"PLOT_ID":"LOWER","MIN_X":0,"MAX_X":0,"DESC":false},'
                '{"PLOT_ID":"UPPER","MIN_X":0,"MAX_X":0,"DESC":true}]}')
        write(os.path.join(args.out_dir, "area.json"), description(base, [lower, upper], [area]))


if __name__ == "__main__":
    main()
