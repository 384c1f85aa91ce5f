#!/usr/bin/python3
"""Writes plot descriptions of one default curve (a "DATA" block, width 1) of N points each.

    bench/make_curves.py OUT_DIR [N ...]        (N: 2 1000 10000 100000 1000000 by default)

Each file is OUT_DIR/curve_N.json, an 800 x 600 PNG chart whose curve is a measured signal: two
waves and a little noise over x 0 to 1000, so that many points share a pixel column at large N,
as a long recording does. The 2-point file is the fixed cost that per-point figures subtract.
A fixed seed keeps the files the same from run to run.
"""

import math
import os
import random
import sys

DEFAULT_SIZES = (2, 1000, 10000, 100000, 1000000)


def signal(n, seed=7):
    rng = random.Random(seed)
    step = 1000.0 / max(n - 1, 1)
    for i in range(n):
        x = i * step
        y = 50 + 35 * math.sin(x / 80) + 8 * math.sin(x / 7.3) + rng.uniform(-2, 2)
        yield x, y


def description(n):
    points = ",".join('{"X":%.6f,"Y":%.6f}' % p for p in signal(n))
    return ('{"PIC_WIDTH":800,"PIC_HEIGHT":600,"IMAGE_FORMAT":"png","X_FORMAT":"%%.0f","Y_FORMAT":"%%.0f",'
            '"CHART_MIN_X":0,"CHART_MAX_X":1000,"CHART_MIN_Y":0,"CHART_MAX_Y":100,'
            '"LABEL_X":"Time [s]","LABEL_Y":"Level [%%]",'
            '"DATA":[{"PLOT_ID":"20_CURVE","R":0,"G":70,"B":160,"DATA":[%s]}]}\n' % points)


def main():
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    sizes = [int(n) for n in sys.argv[2:]] or DEFAULT_SIZES
    os.makedirs(out_dir, exist_ok=True)
    for n in sizes:
        with open(os.path.join(out_dir, "curve_%d.json" % n), "w") as f:
            f.write(description(n))


if __name__ == "__main__":
    main()
