"""What the Python tests share: the example descriptions and tulvar-plot to compare against."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

import pytest

EXAMPLES = Path(os.environ.get("TULVAR_EXAMPLES_DIR", Path(__file__).resolve().parents[2] / "examples"))
PLOT = os.environ.get("TULVAR_PLOT_PATH", "tulvar-plot")

# Files that carry a time stamp take it from here, so that two renderings can match.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1700000000")


def example(name: str) -> dict:
    return json.loads((EXAMPLES / f"{name}.json").read_text(encoding="utf-8"))


def plot_command(description: Path, base: Path, format: str, tree: Path) -> Path:
    """Renders through tulvar-plot and returns the path it printed."""
    done = subprocess.run([PLOT, str(description), "-o", str(base), "--format", format, "--tree-out", str(tree)],
                          capture_output=True, text=True, check=True)
    return Path(done.stdout.strip())


@pytest.fixture
def small() -> dict:
    """A chart that renders fast."""
    return {
        "PIC_WIDTH": 240, "PIC_HEIGHT": 160,
        "DATA": [{"R": 0, "G": 70, "B": 160,
                  "DATA": [{"X": 0, "Y": 40.0}, {"X": 50, "Y": 31.5}, {"X": 100, "Y": 9.0}]}],
    }
