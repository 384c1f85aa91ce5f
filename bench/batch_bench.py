#!/usr/bin/env python3
"""Charts per second for a catalogue: Dask workers against tulvar-plot --jobs.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch_bench.py [--charts 10000] [--workers 1 2 4] [--runs 1]

The catalogue is the pump of examples/pump_operating_point.json at as many speeds as charts
(its curves scaled by the affinity laws; 800 x 560 PNG each). For every worker count N it times,
in one run and in turn:
  dask N        tulvar.dask.render_bag on a LocalCluster of N worker processes, one thread each
                (the cluster is started, and every worker has loaded the plug-in, before the
                clock starts)
  plot -j N     one tulvar-plot call over every description with --jobs N (the descriptions
                written to files beforehand; the clock includes loading the plug-in)
and prints charts per second and the ratio dask / plot. With --runs R it times each R times and
prints the lowest and highest rate. Files go to a scratch folder that is removed afterwards.
"""

from __future__ import annotations

import argparse
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def catalogue(count: int) -> dict[str, dict]:
    base = json.loads((ROOT / "examples" / "pump_operating_point.json").read_text(encoding="utf-8"))
    charts = {}
    for index in range(count):
        chart = copy.deepcopy(base)
        ratio = 0.5 + 0.5 * index / max(count - 1, 1)
        for curve in chart["SPLINE_DATA"]:
            for point in curve["DATA"]:
                point["X"] = round(point["X"] * ratio, 6)
                point["Y"] = round(point["Y"] * ratio * ratio, 6)
        charts[f"pump_{index:05d}"] = chart
    return charts


def time_dask(charts: dict, folder: Path, workers: int) -> float:
    import distributed

    import tulvar.dask

    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        client.wait_for_workers(workers)
        # A first chart on every worker loads the plug-in there; a catalogue run pays that once.
        tulvar.dask.render_bag(dict(list(charts.items())[:workers * 2]), folder, client=client, partition_size=1)
        start = time.perf_counter()
        results = tulvar.dask.render_bag(charts, folder, client=client, partition_size=50)
        elapsed = time.perf_counter() - start
    failed = [r for r in results if not r.ok]
    if failed:
        raise SystemExit(f"dask {workers}: {len(failed)} charts failed, the first: {failed[0].failure}")
    return elapsed


def time_plot(plot: str, descriptions: list[Path], folder: Path, workers: int) -> float:
    start = time.perf_counter()
    subprocess.run([plot, *map(str, descriptions), "-o", f"{folder}/", "--jobs", str(workers)],
                   stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def same_files(first: Path, second: Path) -> bool:
    names = sorted(path.name for path in first.iterdir())
    return names == sorted(path.name for path in second.iterdir()) and all(
        (first / name).read_bytes() == (second / name).read_bytes() for name in names)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--charts", type=int, default=10000)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--plot", default=str(ROOT / "build" / "bin" / "tulvar-plot"))
    arguments = parser.parse_args()

    charts = catalogue(arguments.charts)
    scratch = Path(tempfile.mkdtemp(prefix="tulvar_batch_"))
    try:
        sources = scratch / "descriptions"
        sources.mkdir()
        descriptions = []
        for name, chart in charts.items():
            path = sources / f"{name}.json"
            path.write_text(json.dumps(chart, ensure_ascii=False), encoding="utf-8")
            descriptions.append(path)
        print(f"{len(charts)} charts, {len(os.sched_getaffinity(0))} processors, {arguments.runs} run(s); "
              "charts per second (min-max over the runs)")
        print(f"{'workers':>8} {'dask':>14} {'plot -j':>14} {'dask/plot':>12}")
        for workers in arguments.workers:
            dask_rates, plot_rates, ratios = [], [], []
            for run in range(arguments.runs):
                dask_out, plot_out = scratch / "dask", scratch / "plot"
                plot_out.mkdir()
                dask_rates.append(len(charts) / time_dask(charts, dask_out, workers))
                plot_rates.append(len(charts) / time_plot(arguments.plot, descriptions, plot_out, workers))
                ratios.append(dask_rates[-1] / plot_rates[-1])
                # Both ways must have done the same work.
                if run == 0 and not same_files(dask_out, plot_out):
                    raise SystemExit(f"dask {workers}: the files differ from tulvar-plot's")
                shutil.rmtree(dask_out)
                shutil.rmtree(plot_out)

            def span(rates: list[float], digits: int) -> str:
                return f"{min(rates):.{digits}f}-{max(rates):.{digits}f}" if len(rates) > 1 else f"{rates[0]:.{digits}f}"

            print(f"{workers:>8} {span(dask_rates, 1):>14} {span(plot_rates, 1):>14} {span(ratios, 2):>12}",
                  flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
