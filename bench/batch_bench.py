#!/usr/bin/env python3
"""Charts per second for a catalogue: Dask workers against tulvar-plot processes.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch_bench.py [--charts 10000] [--workers 1 2 4]

The catalogue is the pump of examples/characteristic.json at as many speeds as charts (800 x 600
PNG each). For every worker count N it times, in one run and in turn:
  dask N        tulvar.dask.render_bag on a LocalCluster of N worker processes, one thread each
                (the cluster is started before the clock starts)
  plot -P N     tulvar-plot once per chart, N processes at a time (xargs -P N), descriptions
                written to files beforehand
and prints charts per second and the ratio dask / plot. Files go to a scratch folder that is
removed afterwards.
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
    base = json.loads((ROOT / "examples" / "characteristic.json").read_text(encoding="utf-8"))
    charts = {}
    for index in range(count):
        chart = copy.deepcopy(base)
        ratio = 0.5 + 0.5 * index / max(count - 1, 1)
        for curve in chart["DATA"]:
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
    lines = "".join(f"{path}\0{folder / path.stem}\0" for path in descriptions)
    start = time.perf_counter()
    subprocess.run(["xargs", "-0", "-n", "2", "-P", str(workers), "sh", "-c", f'exec "{plot}" "$0" -o "$1" >/dev/null'],
                   input=lines.encode(), check=True)
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--charts", type=int, default=10000)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4])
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
        print(f"{len(charts)} charts, {os.cpu_count()} processors; charts per second")
        print(f"{'workers':>8} {'dask':>10} {'plot -P':>10} {'dask/plot':>10}")
        for workers in arguments.workers:
            out = scratch / f"dask_{workers}"
            dask_seconds = time_dask(charts, out, workers)
            shutil.rmtree(out)
            out = scratch / f"plot_{workers}"
            out.mkdir()
            plot_seconds = time_plot(arguments.plot, descriptions, out, workers)
            shutil.rmtree(out)
            dask_rate, plot_rate = len(charts) / dask_seconds, len(charts) / plot_seconds
            print(f"{workers:>8} {dask_rate:>10.1f} {plot_rate:>10.1f} {dask_rate / plot_rate:>10.2f}", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
