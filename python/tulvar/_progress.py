"""A one-line progress bar for batches run in a terminal."""

from __future__ import annotations

import sys
import time
from typing import Optional, TextIO


class ProgressBar:
    """Redraws ``[#####.....] done/total`` in place; silent when not shown."""

    def __init__(self, total: int, shown: bool, stream: Optional[TextIO] = None, width: int = 30) -> None:
        self.total = total
        self.done = 0
        self.failed = 0
        self.shown = shown and total > 0
        self.stream = stream if stream is not None else sys.stderr
        self.width = width
        self._drawn = 0.0

    def advance(self, failed: bool = False) -> None:
        self.done += 1
        self.failed += int(failed)
        now = time.monotonic()
        # Redrawing costs more than a small chart; a few times a second is enough to read.
        if self.shown and (now - self._drawn >= 0.1 or self.done == self.total):
            self._drawn = now
            self._draw()

    def _draw(self) -> None:
        filled = self.width * self.done // self.total
        line = f"\r[{'#' * filled}{'.' * (self.width - filled)}] {self.done}/{self.total}"
        if self.failed:
            line += f", {self.failed} failed"
        self.stream.write(line)
        self.stream.flush()

    def close(self) -> None:
        if self.shown and self.done > 0:
            self.stream.write("\n")
            self.stream.flush()
