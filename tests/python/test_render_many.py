"""tulvar.render_many: a batch on several threads writes what one renderer writes, keeps every
chart's outcome, and shows its progress."""

from __future__ import annotations

import copy
import io
import sys

import pytest

import tulvar


def variants(small: dict, count: int) -> list[dict]:
    """Charts that differ in their points, so that a mix-up between threads shows."""
    charts = []
    for index in range(count):
        chart = copy.deepcopy(small)
        chart["DATA"][0]["DATA"][1]["Y"] = 20.0 + index
        charts.append(chart)
    return charts


def test_a_threaded_batch_writes_the_files_of_a_serial_one(tmp_path, small):
    charts = variants(small, 12)
    formats = ["png", "emf", "emf+"]
    results = tulvar.render_many(charts, tmp_path / "batch", formats=formats, jobs=4, progress=False)

    assert [r.ok for r in results] == [True] * len(charts) * len(formats)
    names = [f"chart_{i:02d}" for i in range(len(charts))]
    expected = [str(tmp_path / "batch" / (name + suffix)) for name in names for suffix in (".png", ".emf", "_dual.emf")]
    assert [r.path for r in results] == expected
    for index, chart in enumerate(charts):
        for offset, format in enumerate(formats):
            batch = results[index * len(formats) + offset]
            alone = tulvar.render(chart, tmp_path / "alone", format)
            assert open(batch.path, "rb").read() == open(alone.path, "rb").read(), batch.path
            assert batch.tree["DATA"][0]["DATA"][1]["Y"] == 20.0 + index


def test_a_failed_chart_keeps_its_reason_and_the_batch_goes_on(tmp_path, small):
    charts = {"good": small, "broken": "[1, 2]", "odd": {"PIC_WIDTH": float("nan")}, "also_good": small}
    results = tulvar.render_many(charts, tmp_path, formats="bmp", jobs=2, progress=False)
    assert [r.ok for r in results] == [True, False, False, True]
    assert results[1].status == tulvar.Status.DESCRIPTION and "must be a JSON object" in results[1].failure
    assert results[2].status == tulvar.Status.DESCRIPTION and results[2].failure
    assert sorted(p.name for p in tmp_path.iterdir()) == ["also_good.bmp", "good.bmp"]


def test_a_name_ending_in_an_extension_keeps_it_and_takes_no_other_chart_s_file(tmp_path, small):
    results = tulvar.render_many({"pump": small, "pump.png": small, "pump.emf": small}, tmp_path,
                                 formats=["png", "emf+"], progress=False)
    written = ["pump.png", "pump_dual.emf", "pump.png.png", "pump.png_dual.emf", "pump.emf.png", "pump.emf_dual.emf"]
    assert [r.path for r in results] == [str(tmp_path / name) for name in written]
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(written)


@pytest.mark.parametrize("names", [{"": {}}, {"a/b": {}}, {"..": {}}])
def test_names_that_cannot_name_a_file_are_refused(tmp_path, names):
    with pytest.raises(ValueError):
        tulvar.render_many(names, tmp_path, progress=False)


def test_the_progress_bar_shows_on_a_terminal_only(tmp_path, small, monkeypatch):
    class Terminal(io.StringIO):
        def isatty(self) -> bool:
            return True

    shown = Terminal()
    monkeypatch.setattr(sys, "stderr", shown)
    tulvar.render_many(variants(small, 3) + ["[]"], tmp_path, formats="bmp", jobs=2)
    assert shown.getvalue().endswith("] 4/4, 1 failed\n")

    hidden = io.StringIO()
    monkeypatch.setattr(sys, "stderr", hidden)
    tulvar.render_many(variants(small, 3), tmp_path, formats="bmp", jobs=2)
    assert hidden.getvalue() == ""
