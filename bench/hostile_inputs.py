#!/usr/bin/python3
"""Writes plot descriptions that ask for a lot of work: many bars, many large markers, many
texts, a huge picture, long curves, a tick step far below a pixel.

    bench/hostile_inputs.py KIND [COUNT] > request.json

KIND and what COUNT means (defaults in brackets):
  bars      COUNT bars in one block, default widths (5 % of the picture)        [1000000]
  stars     COUNT star markers of width 300                                     [1000000]
  texts     COUNT texts of one block, each with its own string                  [300000]
  huge      a picture of COUNT x COUNT pixels with the example content         [32767]
  curve     one default curve of COUNT zig-zag points                           [1000000]
  dashed    a dashed default curve of COUNT zig-zag points, 8000 px wide        [1000000]
  area      an area between two default curves of COUNT points each            [1000000]
  ticks     a 0..10 axis with a tick step of 1e-5 (COUNT is the picture width)  [800]

The values are deterministic (a fixed linear congruential sequence), so two runs give the same
file and the same picture.
"""

import json
import sys


def sequence(n, seed=12345):
    """n numbers in [0, 1), the same for every run."""
    x = seed
    out = []
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(x / 0x80000000)
    return out


def frame(width=800, height=600, **extra):
    d = {"PIC_WIDTH": width, "PIC_HEIGHT": height, "IMAGE_FORMAT": "png",
         "X_FORMAT": "%.0f", "Y_FORMAT": "%.0f",
         "BACKGROUND": {"R_BKG": 255, "G_BKG": 255, "B_BKG": 255}}
    d.update(extra)
    return d


def points(n, amplitude=100.0):
    """A zig-zag over x 0..n-1: every point jumps between the low and high half."""
    r = sequence(n)
    return [{"X": i, "Y": round((0.5 * (i % 2) + 0.5 * r[i]) * amplitude, 3)} for i in range(n)]


def bars(n):
    r = sequence(n)
    data = [{"X": i, "Y": round(1 + 99 * r[i], 3)} for i in range(n)]
    return frame(BAR_DATA=[{"R": 90, "G": 140, "B": 60, "R_BKG": 170, "G_BKG": 215, "B_BKG": 140,
                            "DATA": data}])


def stars(n):
    r = sequence(2 * n)
    data = [{"X": round(100 * r[2 * i], 3), "Y": round(100 * r[2 * i + 1], 3)} for i in range(n)]
    return frame(CHART_MIN_X=0, CHART_MAX_X=100, CHART_MIN_Y=0, CHART_MAX_Y=100,
                 POINTS_DATA=[{"STYLE": "STAR", "R": 220, "G": 110, "B": 0, "WIDTH": 300,
                               "DATA": data}])


def texts(n):
    r = sequence(2 * n)
    data = [{"X": round(100 * r[2 * i], 3), "Y": round(100 * r[2 * i + 1], 3), "TEXT": "label %d" % i}
            for i in range(n)]
    # Texts have no extents of their own: a hidden curve gives the axes their range.
    hidden = [{"HIDDEN": True, "DATA": [{"X": 0, "Y": 0}, {"X": 100, "Y": 100}]}]
    return frame(CHART_MIN_X=0, CHART_MAX_X=100, CHART_MIN_Y=0, CHART_MAX_Y=100, DATA=hidden,
                 TEXT_DATA=[{"R": 0, "G": 80, "B": 170, "FONTSIZE": 10, "DATA": data}])


def huge(side):
    return frame(side, side, DATA=[{"R": 0, "G": 80, "B": 170, "WIDTH": 3,
                                    "DATA": [{"X": 0, "Y": 0}, {"X": 50, "Y": 80}, {"X": 100, "Y": 30}]}])


def curve(n):
    return frame(DATA=[{"R": 0, "G": 80, "B": 170, "WIDTH": 1, "DATA": points(n)}])


def dashed(n):
    return frame(8000, 600, DATA=[{"R": 0, "G": 80, "B": 170, "WIDTH": 3, "PEN_STYLE": 1,
                                   "DATA": points(n)}])


def area(n):
    low = points(n, 50.0)
    high = [{"X": p["X"], "Y": p["Y"] + 50.0} for p in low]
    return frame(DATA=[{"PLOT_ID": "20_DEFAULT_LOW", "R": 0, "G": 80, "B": 170, "DATA": low},
                       {"PLOT_ID": "20_DEFAULT_HIGH", "R": 190, "G": 50, "B": 30, "DATA": high}],
                 FLAECHEN_DATA=[{"R": 190, "G": 225, "B": 250,
                                 "DATA": [{"PLOT_ID": "20_DEFAULT_LOW", "DESC": False},
                                          {"PLOT_ID": "20_DEFAULT_HIGH", "DESC": True}]}])


def ticks(width):
    return frame(width, 600, CHART_MIN_X=0, CHART_MAX_X=10, CHART_STEP_X=1e-5, X_FORMAT="%.5f",
                 GRID={"R": 200, "G": 200, "B": 200})


KINDS = {"bars": (bars, 1000000), "stars": (stars, 1000000), "texts": (texts, 300000),
         "huge": (huge, 32767), "curve": (curve, 1000000), "dashed": (dashed, 1000000),
         "area": (area, 1000000), "ticks": (ticks, 800)}


def main(argv):
    if len(argv) < 2 or argv[1] not in KINDS:
        sys.stderr.write(__doc__)
        return 1
    make, default = KINDS[argv[1]]
    count = int(argv[2]) if len(argv) > 2 else default
    json.dump(make(count), sys.stdout, separators=(",", ":"))
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
