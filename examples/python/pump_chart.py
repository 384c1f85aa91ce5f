#!/usr/bin/env python3
"""A pump's characteristic curve from the points measured on the test stand.

The measured points are drawn as markers, an Akima curve runs through them, and the system
parabola meets the curve at the duty point. Run from the build tree with

    PYTHONPATH=build/python python3 examples/python/pump_chart.py out/pump

which writes out/pump.png (or another format: --format pdf) and prints where the plug-in put the
chart's axes and frame.
"""

from __future__ import annotations

import argparse

import tulvar

# Flow Q [m³/h] and head H [m], as read on the test stand.
MEASURED = [(0.0, 52.1), (15.0, 51.6), (30.0, 49.8), (45.0, 46.5), (60.0, 41.7), (75.0, 35.2), (90.0, 27.0),
            (105.0, 17.1)]
DUTY_FLOW = 70.0  # the flow the system was designed for


def points(pairs: list[tuple[float, float]]) -> list[dict]:
    return [{"X": q, "Y": h} for q, h in pairs]


def head_at(flow: float) -> float:
    """The measured head at a flow, between the two nearest points."""
    for (q0, h0), (q1, h1) in zip(MEASURED, MEASURED[1:]):
        if q0 <= flow <= q1:
            return h0 + (h1 - h0) * (flow - q0) / (q1 - q0)
    raise ValueError(f"{flow} m³/h lies outside the measured range")


def pump_chart() -> dict:
    duty_head = head_at(DUTY_FLOW)
    return {
        "PIC_WIDTH": 800, "PIC_HEIGHT": 560, "BOTTOM_MARGIN": 44,
        "GDIPLUS": True, "SMOOTHING_MODE": 4,
        "LABEL_X": "Flow Q [m³/h]", "LABEL_Y": "Head H [m]",
        "X_FORMAT": "%.0f", "Y_FORMAT": "%.0f",
        "CHART_MIN_X": 0, "CHART_MAX_X": 120, "CHART_MIN_Y": 0, "CHART_MAX_Y": 60,
        "GRID": {"R": 205, "G": 205, "B": 205, "PEN_STYLE": 2},
        "SPLINE_DATA": [{
            "R": 0, "G": 70, "B": 160, "WIDTH": 2,
            "INTERPOL_MODE": "AKIMA", "INTERPOL_RESULT": True,
            "DATA": points(MEASURED),
        }],
        "POINTS_DATA": [{"STYLE": "FULLCIRCLE", "R": 0, "G": 70, "B": 160, "WIDTH": 8, "DATA": points(MEASURED)}],
        # The system curve H = k·Q² through the duty point, and the duty point itself.
        "PARABEL": {"X": DUTY_FLOW, "Y": duty_head, "R": 200, "G": 0, "B": 0, "WIDTH": 2, "POINT_WIDTH": 10},
    }


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", help="where to write the chart, without extension")
    parser.add_argument("--format", default="png", choices=tulvar.FORMATS)
    arguments = parser.parse_args()
    try:
        result = tulvar.render(pump_chart(), arguments.output, arguments.format)
    except tulvar.PlotError as failure:
        raise SystemExit(f"no chart: {failure}") from None
    for message in result.messages:
        print("note:", message)
    tree = result.tree
    curve = tree["SPLINE_DATA"][0].get("INTERPOL_DATA", [])
    print(result.path)
    print(f"axes: Q {tree['CHART_MIN_X']} to {tree['CHART_MAX_X']}, H {tree['CHART_MIN_Y']} to {tree['CHART_MAX_Y']}")
    print(f"frame: left {tree['LEFT']}, top {tree['TOP']}, right {tree['RIGHT']}, bottom {tree['BOTTOM']} (pixels)")
    print(f"curve: {len(curve)} points sampled")


if __name__ == "__main__":
    main()
