#!/usr/bin/python3
"""The same chart drawn by gnuplot and by matplotlib, to time them against tulvar.

A chart model is read from the data tree that tulvar-plot wrote back (--tree-out) after a request
whose blocks asked for their sampled points ("INTERPOL_RESULT"): the peers draw exactly the points
that tulvar drew, with the same picture size, plot rectangle, ranges, colours, widths, dash kinds,
operating point, grid and axis texts. They interpolate nothing themselves, which only makes their
work lighter. A cardinal curve is drawn through its samples as straight lines.

    peers.py matplotlib MODEL.json FORMAT COUNT OUT_BASE

draws the model COUNT times (0: only that one) after one unmeasured chart (FORMAT png or pdf; files OUT_BASE_0 and
OUT_BASE_1 in turn) and prints the seconds per chart. gnuplot_script() writes the gnuplot side.
"""

import json
import math
import sys

# PEN_STYLE: GDI pen styles 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none, 6 solid.
GNUPLOT_DASH = {1: "dt 2", 2: "dt 3", 3: "dt 4", 4: "dt 5"}
MATPLOTLIB_DASH = {0: "-", 1: "--", 2: ":", 3: "-.", 4: (0, (3, 1, 1, 1, 1, 1))}


def _colour(block, r="R", g="G", b="B"):
    return "#%02x%02x%02x" % (block.get(r, 255), block.get(g, 0), block.get(b, 0))


def _line(block, points):
    return {"colour": _colour(block), "width": max(int(block.get("WIDTH", 1)), 1),
            "style": int(block.get("PEN_STYLE", 0)),
            "points": [(p["X"], p["Y"]) for p in points]}


def ask_for_samples(description):
    """The description with every sampled block asked to write its samples back."""
    d = json.loads(json.dumps(description))
    for key in ("SPLINE_DATA", "PARABEL_DATA"):
        for block in d.get(key, []):
            block["INTERPOL_RESULT"] = True
    return d


def chart_model(tree):
    """What the peers draw, from a tree that tulvar-plot wrote back."""
    antialias = bool(tree.get("GDIPLUS")) and tree.get("SMOOTHING_MODE") in (2, 4)
    model = {
        "width": tree["PIC_WIDTH"], "height": tree["PIC_HEIGHT"],
        "plot": [tree["LEFT"], tree["TOP"], tree["RIGHT"], tree["BOTTOM"]],
        "x": [tree["CHART_MIN_X"], tree["CHART_MAX_X"]], "y": [tree["CHART_MIN_Y"], tree["CHART_MAX_Y"]],
        "label_x": tree.get("LABEL_X", ""), "label_y": tree.get("LABEL_Y", ""),
        "format_x": tree.get("X_FORMAT", "%g"), "format_y": tree.get("Y_FORMAT", "%g"),
        "antialias": antialias, "lines": [], "markers": [], "grid": None,
    }
    if "GRID" in tree:
        grid = tree["GRID"]
        model["grid"] = {"colour": _colour(grid), "style": int(grid.get("PEN_STYLE", 0))}
    for block in tree.get("DATA", []):
        model["lines"].append(_line(block, block.get("DATA", [])))
    for key in ("SPLINE_DATA", "PARABEL_DATA"):
        for block in tree.get(key, []):
            model["lines"].append(_line(block, block.get("INTERPOL_DATA", [])))
    point = tree.get("PARABEL")
    if point and point.get("X"):
        x0, y0 = point["X"], point["Y"]
        a = y0 / (x0 * x0)
        top = model["y"][1]
        end = min(model["x"][1], math.sqrt(top / a) if a > 0 and top > 0 else model["x"][1])
        samples = [{"X": end * i / 80, "Y": a * (end * i / 80) ** 2} for i in range(81)]
        model["lines"].append(_line(point, samples))
        model["markers"].append({"colour": _colour(point), "size": int(point.get("POINT_WIDTH", 8)),
                                 "at": (x0, y0)})
    return model


def _quoted(text):
    """A gnuplot string that reads back as `text`: single quotes know no escapes but ''."""
    return "'" + text.replace("'", "''") + "'"


def gnuplot_script(model, fmt, count, out_base):
    """A gnuplot script that draws the model once unmeasured, then COUNT times, and prints the
    seconds per chart; fmt "png" (pngcairo), "gd" (libgd's png) or "pdf" (pdfcairo, the page in
    points as tulvar's)."""
    extension = "pdf" if fmt == "pdf" else "png"
    w, h = model["width"], model["height"]
    left, top, right, bottom = model["plot"]
    if fmt == "png":
        terminal = "set terminal pngcairo size %d,%d font 'Liberation Sans,8'" % (w, h)
    elif fmt == "gd":  # libgd's png: lines without smoothing, which pngcairo cannot draw
        terminal = "set terminal png size %d,%d font 'Liberation Sans,8'" % (w, h)
    else:
        terminal = "set terminal pdfcairo size %.4fin,%.4fin font 'Liberation Sans,8'" % (w * 0.75 / 72, h * 0.75 / 72)
    out = [terminal, "set encoding utf8", "set print '-'",
           "set lmargin at screen %.6f" % (left / w), "set rmargin at screen %.6f" % (right / w),
           "set tmargin at screen %.6f" % (1 - top / h), "set bmargin at screen %.6f" % (1 - bottom / h),
           "set xrange [%r:%r]" % tuple(model["x"]), "set yrange [%r:%r]" % tuple(model["y"]),
           "set format x %s" % _quoted(model["format_x"]), "set format y %s" % _quoted(model["format_y"]),
           "set xlabel %s" % _quoted(model["label_x"]), "set ylabel %s" % _quoted(model["label_y"]),
           "set border 3", "set tics nomirror out", "unset key"]
    if model["grid"]:
        out.append("set grid xtics ytics lw 1 lc rgb '%s' %s" % (model["grid"]["colour"],
                                                                GNUPLOT_DASH.get(model["grid"]["style"], "")))
    plots = []
    for i, line in enumerate(model["lines"]):
        out.append("$line%d << EOD" % i)
        out.extend("%r %r" % p for p in line["points"])
        out.append("EOD")
        plots.append("$line%d with lines lw %d lc rgb '%s' %s" % (i, line["width"], line["colour"],
                                                                   GNUPLOT_DASH.get(line["style"], "")))
    for i, marker in enumerate(model["markers"]):
        out.append("$marker%d << EOD" % i)
        out.append("%r %r" % marker["at"])
        out.append("EOD")
        plots.append("$marker%d with points pt 7 ps %.2f lc rgb '%s'" % (i, marker["size"] / 6.0, marker["colour"]))
    plot = "plot " + ", ".join(plots)
    out += ["set output '%s_0.%s'" % (out_base, extension), plot, "unset output"]
    if count == 0:
        return "\n".join(out) + "\n"
    out += ["t0 = time(0.0)",
            "do for [i=1:%d] {" % count,
            "  set output sprintf('%s_%%d.%s', i %% 2)" % (out_base, extension),
            "  " + plot,
            "  unset output",
            "}",
            "print sprintf('%%.9f', (time(0.0) - t0) / %d)" % count]
    return "\n".join(out) + "\n"


def matplotlib_chart(model, fmt, count, out_base):
    """Draws the model with matplotlib's Agg PNG or its PDF backend; the seconds per chart."""
    import time
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot, ticker

    dpi = 96.0  # a pixel is 0.75 point, as on tulvar's PDF page
    aa = model["antialias"]
    pyplot.rcParams.update({"font.family": "Liberation Sans", "font.size": 8.25,
                            "lines.antialiased": aa, "patch.antialiased": aa, "text.antialiased": aa})
    w, h = model["width"], model["height"]
    left, top, right, bottom = model["plot"]
    figure = pyplot.figure(figsize=(w / dpi, h / dpi), dpi=dpi)
    axes = figure.add_axes([left / w, 1 - bottom / h, (right - left) / w, (bottom - top) / h])
    axes.set_xlim(*model["x"])
    axes.set_ylim(*model["y"])
    axes.xaxis.set_major_formatter(ticker.FormatStrFormatter(model["format_x"]))
    axes.yaxis.set_major_formatter(ticker.FormatStrFormatter(model["format_y"]))
    axes.set_xlabel(model["label_x"])
    axes.set_ylabel(model["label_y"])
    axes.spines["top"].set_visible(False)
    axes.spines["right"].set_visible(False)
    if model["grid"]:
        axes.grid(True, color=model["grid"]["colour"], linewidth=0.75,
                  linestyle=MATPLOTLIB_DASH.get(model["grid"]["style"], "-"))
        axes.set_axisbelow(True)
    for line in model["lines"]:
        xs = [p[0] for p in line["points"]]
        ys = [p[1] for p in line["points"]]
        axes.plot(xs, ys, color=line["colour"], linewidth=line["width"] * 0.75,
                  linestyle=MATPLOTLIB_DASH.get(line["style"], "-"), antialiased=aa)
    for marker in model["markers"]:
        axes.plot([marker["at"][0]], [marker["at"][1]], "o", color=marker["colour"],
                  markersize=marker["size"] * 0.75, antialiased=aa)
    figure.savefig("%s_0.%s" % (out_base, fmt), format=fmt, dpi=dpi)
    if count == 0:
        return 0.0
    start = time.perf_counter()
    for i in range(1, count + 1):
        figure.savefig("%s_%d.%s" % (out_base, i % 2, fmt), format=fmt, dpi=dpi)
    return (time.perf_counter() - start) / count


def main():
    if len(sys.argv) != 6 or sys.argv[1] != "matplotlib":
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        model = json.load(f)
    print("%.9f" % matplotlib_chart(model, sys.argv[3], int(sys.argv[4]), sys.argv[5]))


if __name__ == "__main__":
    main()
