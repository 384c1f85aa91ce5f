"""tulvar.dask.render_bag on a local cluster of two worker processes: the files of a serial
rendering, and no chart lost when a worker dies mid-batch."""

from __future__ import annotations

import copy
import os
import signal
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")

import tulvar  # noqa: E402
import tulvar.dask  # noqa: E402
from conftest import EXAMPLES, example, plot_command  # noqa: E402


def catalogue(count: int) -> dict[str, dict]:
    """A pump at many speeds: the head scales with the square of the speed."""
    base = tulvar_example()
    charts = {}
    for index in range(count):
        chart = copy.deepcopy(base)
        ratio = 0.6 + 0.4 * index / max(count - 1, 1)
        for point in chart["DATA"][0]["DATA"]:
            point["X"] = round(point["X"] * ratio, 6)
            point["Y"] = round(point["Y"] * ratio * ratio, 6)
        charts[f"pump_{index:03d}"] = chart
    return charts


def tulvar_example() -> dict:
    chart = example("characteristic")
    chart["PIC_WIDTH"], chart["PIC_HEIGHT"] = 400, 300
    return chart


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                       silence_logs=40)
    with distributed.Client(cluster) as connected:
        yield connected
    cluster.close()


def test_a_cluster_writes_the_files_of_a_serial_rendering(tmp_path, client):
    charts = catalogue(200)
    results = tulvar.dask.render_bag(charts, tmp_path / "cluster", formats="png", client=client)
    assert [r.ok for r in results] == [True] * len(charts)
    assert [os.path.basename(r.path) for r in results] == [name + ".png" for name in charts]
    serial = tulvar.render_many(charts, tmp_path / "serial", formats="png", jobs=1, progress=False)
    for on_cluster, alone in zip(results, serial):
        assert open(on_cluster.path, "rb").read() == open(alone.path, "rb").read(), on_cluster.path
    assert all(r.tree is None for r in results)


def test_a_worker_killed_mid_batch_loses_no_chart(tmp_path, client):
    charts = catalogue(120)
    folder = tmp_path / "charts"
    killed = []

    def kill_a_worker() -> None:
        # Once the batch is under way, the worker process goes without a word, as on a crash.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and len(list(folder.glob("*.png"))) < 10:
            time.sleep(0.005)
        pids = client.run(os.getpid)
        victim = sorted(pids.values())[0]
        os.kill(victim, signal.SIGKILL)
        killed.append(victim)

    killer = threading.Thread(target=kill_a_worker)
    killer.start()
    results = tulvar.dask.render_bag(charts, folder, formats=["png", "emf"], client=client, partition_size=4,
                                     keep_tree=True)
    killer.join()
    assert killed
    assert [r.ok for r in results] == [True] * 2 * len(charts)
    assert sorted(p.name for p in folder.iterdir()) == sorted(f"{n}.{e}" for n in charts for e in ("png", "emf"))
    assert results[0].tree["CHART_PATH"] == results[0].path


def test_failures_come_back_as_results(tmp_path, client):
    results = tulvar.dask.render_bag({"good": {"PIC_WIDTH": 120, "PIC_HEIGHT": 80}, "bad": "[]"}, tmp_path,
                                     formats="bmp", client=client)
    assert [r.ok for r in results] == [True, False]
    assert "must be a JSON object" in results[1].failure


def test_the_gallery_s_pump_chart_has_the_bytes_of_tulvar_plot(tmp_path, client):
    formats = ["png", "emf", "pdf"]
    expected = [plot_command(EXAMPLES / "pump_operating_point.json", tmp_path / "pump", format,
                             tmp_path / "tree.json").read_bytes() for format in formats]
    results = tulvar.dask.render_bag({"pump": example("pump_operating_point")}, tmp_path / "cluster",
                                     formats=formats, client=client)
    assert [os.path.basename(r.path) for r in results] == [f"pump.{format}" for format in formats]
    assert [open(r.path, "rb").read() for r in results] == expected
