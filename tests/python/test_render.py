"""tulvar.render: the bytes and tree of tulvar-plot, and failures as PlotError."""

from __future__ import annotations

import json
import math
import os
import subprocess
import sys

import pytest

import tulvar
from conftest import EXAMPLES, PLOT, example, plot_command

FORMATS = ["png", "jpeg", "gif", "tiff", "bmp", "emf", "emf+", "wmf", "pdf"]


@pytest.mark.parametrize("format", FORMATS)
def test_pump_chart_has_the_bytes_and_tree_of_tulvar_plot(tmp_path, format):
    source = EXAMPLES / "pump_operating_point.json"
    base = tmp_path / "pump"
    printed = plot_command(source, base, format, tmp_path / "tree.json")
    expected = printed.read_bytes()
    expected_tree = json.loads((tmp_path / "tree.json").read_text(encoding="utf-8"))
    printed.unlink()

    # Both as a dict and as the file's own text, twice on the same thread's renderer.
    for description in (example("pump_operating_point"), source.read_text(encoding="utf-8")):
        result = tulvar.render(description, base, format)
        assert result.ok and result.path == str(printed)
        assert printed.read_bytes() == expected
        assert result.tree == expected_tree
        assert result.tree["CHART_PATH"] == result.path
        assert result.messages == []


@pytest.mark.parametrize(
    "description, format, status, message",
    [
        ('{"PIC_WIDTH": ', "png", tulvar.Status.DESCRIPTION, "bad description: description:1:"),
        ("[1, 2]", "png", tulvar.Status.DESCRIPTION, "must be a JSON object"),
        ({"PIC_WIDTH": 200, "PIC_HEIGHT": 100}, "nonsense", tulvar.Status.NO_FILE, "no file"),
    ],
)
def test_a_request_without_a_file_raises_plot_error_with_the_messages(tmp_path, description, format, status, message):
    with pytest.raises(tulvar.PlotError) as raised:
        tulvar.render(description, tmp_path / "chart", format)
    error = raised.value
    assert error.status == status
    assert message in str(error) and message in error.messages[-1]
    assert error.result.path is None
    # The plug-in saw a readable description, so its tree comes back; an unreadable one has none.
    assert (error.result.tree is not None) == (status == tulvar.Status.NO_FILE)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "description, output, error",
    [
        ({"PIC_WIDTH": math.nan}, "chart", ValueError),  # no JSON form
        (42, "chart", TypeError),
        ({"PIC_WIDTH": 100}, "", ValueError),
    ],
)
def test_arguments_python_cannot_pass_on_raise_before_rendering(tmp_path, description, output, error):
    with pytest.raises(error):
        tulvar.render(description, str(tmp_path / output) if output else output)


def test_a_renderer_loads_the_plugin_given_and_serves_until_closed(tmp_path, small):
    with pytest.raises(OSError, match="/nonexistent/tulvar_plugin.so"):
        tulvar.Renderer("/nonexistent/tulvar_plugin.so")
    with tulvar.Renderer() as renderer:
        first = renderer.render(small, tmp_path / "a", "bmp")
        # A failure in between leaves nothing behind for the next request.
        assert not renderer.outcome("[]", tmp_path / "b", "bmp").ok
        second = renderer.render(small, tmp_path / "c", "bmp")
        assert open(first.path, "rb").read() == open(second.path, "rb").read()
    with pytest.raises(ValueError, match="closed"):
        renderer.render(small, tmp_path / "d", "bmp")


@pytest.mark.parametrize(
    "output, format, written",
    [
        ("chart", "png", "chart.png"),
        ("chart.png", None, "chart.png"),  # the description's own format, png by default
        ("chart.pdf", "pdf", "chart.pdf"),
        ("chart.emf", "emf+", "chart.emf"),
        ("chart.png", "pdf", "chart.png.pdf"),  # another format's extension is part of the name
        (".png", "png", ".png.png"),  # a name that is only the extension stays a name
    ],
)
def test_an_output_ending_in_the_format_s_extension_names_the_file(tmp_path, small, output, format, written):
    result = tulvar.render(small, tmp_path / output, format)
    assert result.path == str(tmp_path / written)
    assert [path.name for path in tmp_path.iterdir()] == [written]


def test_the_version_is_the_library_s():
    assert tulvar.version().split(".")[0].isdigit()


def test_the_pump_chart_example_runs(tmp_path):
    script = EXAMPLES / "python" / "pump_chart.py"
    done = subprocess.run([sys.executable, str(script), str(tmp_path / "pump")], capture_output=True, text=True,
                          check=True, env=os.environ)
    lines = done.stdout.splitlines()
    assert lines[0] == str(tmp_path / "pump.png") and (tmp_path / "pump.png").stat().st_size > 0
    assert lines[1].startswith("axes: Q 0.0 to 120.0")


@pytest.mark.parametrize(
    "description, format",
    [
        ({"PIC_WIDHT": 300, "PIC_HEIGHT": 200}, "png"),  # a mistyped key: written, with a warning
        ({"PIC_WIDTH": "wide", "PIC_HEIGHT": 200}, "png"),  # a value of another kind
        ({"PIC_WIDTH": 300, "PIC_HEIGHT": 200}, "nonsense"),  # no file, and why
    ],
)
def test_the_messages_are_those_tulvar_plot_prints(tmp_path, description, format):
    source = tmp_path / "chart.json"
    source.write_text(json.dumps(description), encoding="utf-8")
    done = subprocess.run([PLOT, str(source), "-o", str(tmp_path / "chart"), "--format", format],
                          capture_output=True, text=True)
    printed = [line.removeprefix("tulvar-plot: ").removeprefix(f"{source}: ")
               for line in done.stderr.splitlines()]
    result = tulvar.Renderer().outcome(description, tmp_path / "chart", format)
    assert printed and result.messages == printed
    assert result.ok == (done.returncode == 0)
