"""Charts from plot descriptions, rendered by the tulvar plug-in.

    import tulvar
    result = tulvar.render({"PIC_WIDTH": 640, "PIC_HEIGHT": 480, "DATA": [...]}, "out/chart", "png")
    print(result.path, result.tree["CHART_PATH"])

A description is a dict (or its JSON text) with the keys of a plot description; the output is a
path to which the plug-in adds the format's extension, unless it ends in it already. ``render``
raises ``PlotError`` when no file was written; ``render_many`` renders a batch on several
threads and keeps every chart's outcome.
"""

from __future__ import annotations

import atexit
import concurrent.futures
import ctypes
import json
import os
import sys
import threading
from dataclasses import dataclass, field
from typing import Any, Iterable, Mapping, Optional, Sequence, Union

from . import _library
from ._library import Status
from ._progress import ProgressBar

__all__ = ["Renderer", "Result", "PlotError", "Status", "render", "render_many", "version", "FORMATS"]

#: The formats the plug-in writes; "emf+" is the dual EMF with EMF+ records.
FORMATS = ("png", "jpeg", "gif", "tiff", "bmp", "emf", "emf+", "wmf", "pdf", "svg")

Description = Union[Mapping[str, Any], str, bytes]
PathLike = Union[str, "os.PathLike[str]"]


@dataclass
class Result:
    """What one request came to.

    ``path`` is the written file (None when none was written), ``tree`` the data tree after the
    request with everything the plug-in wrote back (geometry, ranges, sampled points, text
    positions; None when the description could not be read), ``messages`` the diagnostics and
    ``failure`` why no file was written (None on success).
    """

    path: Optional[str]
    tree: Optional[dict] = field(repr=False)  # thousands of values for a long curve
    messages: list[str] = field(default_factory=list)
    status: Status = Status.OK
    failure: Optional[str] = None

    @property
    def ok(self) -> bool:
        """Whether the file was written."""
        return self.status == Status.OK


class PlotError(Exception):
    """No file was written. ``messages`` holds the diagnostics, ``result`` the whole outcome."""

    def __init__(self, result: Result) -> None:
        self.result = result
        self.status = result.status
        self.messages = list(result.messages)
        super().__init__(result.failure or "no file was written")


def version() -> str:
    """The version of the library in use."""
    return _library.library().tulvar_version().decode()


def _description_text(description: Description) -> bytes:
    if isinstance(description, bytes):
        return description
    if isinstance(description, str):
        return description.encode("utf-8")
    if isinstance(description, Mapping):
        # NaN and infinity have no JSON form; a description holding one is the caller's mistake.
        return json.dumps(description, ensure_ascii=False, allow_nan=False).encode("utf-8")
    raise TypeError(f"a description is a dict or JSON text, not {type(description).__name__}")


def _text(raw: Optional[bytes]) -> Optional[str]:
    return None if raw is None else raw.decode("utf-8", errors="replace")


class Renderer:
    """The plug-in, loaded once, serving one request after another.

    A renderer is for one thread at a time; give every thread its own. ``plugin`` is the path of
    tulvar_plugin.so; by default the one beside libtulvar.so. Use it as a context manager, or
    call ``close``, to unload the plug-in at a known time.
    """

    def __init__(self, plugin: Optional[PathLike] = None) -> None:
        self._c = _library.library()
        handle = ctypes.c_void_p()
        error = ctypes.c_void_p()
        path = None if plugin is None else os.fsencode(plugin)
        status = self._c.tulvar_renderer_open(path, ctypes.byref(handle), ctypes.byref(error))
        if status != Status.OK:
            message = _text(ctypes.cast(error, ctypes.c_char_p).value) if error.value else None
            self._c.tulvar_free(error)
            raise OSError(message or self._c.tulvar_status_text(status).decode())
        self._handle: Optional[int] = handle.value

    def close(self) -> None:
        """Unloads the plug-in; the renderer serves no more requests."""
        if self._handle is not None:
            self._c.tulvar_renderer_close(self._handle)
            self._handle = None

    def __enter__(self) -> "Renderer":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None:
            self.close()

    def outcome(self, description: Description, output: PathLike, format: Optional[str] = None) -> Result:
        """Like ``render``, but a failure comes back as the result instead of a ``PlotError``."""
        if self._handle is None:
            raise ValueError("the renderer is closed")
        base = os.fsencode(output)
        if not base:
            raise ValueError("the output path is empty")
        chosen = None if format is None else format.encode("utf-8")
        handle = ctypes.c_void_p()
        text = _description_text(description)
        status = self._c.tulvar_render(self._handle, text, base, chosen, ctypes.byref(handle))
        if not handle.value:
            if status == Status.MEMORY:
                raise MemoryError("tulvar ran out of memory")
            raise ValueError(self._c.tulvar_status_text(status).decode())
        try:
            c = self._c
            count = c.tulvar_result_message_count(handle)
            messages = [_text(c.tulvar_result_message(handle, i)) or "" for i in range(count)]
            tree_text = c.tulvar_result_tree(handle)
            path = c.tulvar_result_path(handle)
        finally:
            self._c.tulvar_result_free(handle)
        tree = None if tree_text is None else json.loads(tree_text)
        failure = None
        if status != Status.OK:
            failure = messages[-1] if messages else self._c.tulvar_status_text(status).decode()
        return Result(path=None if path is None else os.fsdecode(path), tree=tree, messages=messages,
                      status=Status(status), failure=failure)

    def render(self, description: Description, output: PathLike, format: Optional[str] = None) -> Result:
        """Renders ``description`` to ``output`` plus the format's extension ("out/chart" and
        "out/chart.png" both write out/chart.png).

        ``format`` (one of ``FORMATS``), when given, replaces the description's IMAGE_FORMAT.
        Raises ``PlotError`` when no file was written.
        """
        result = self.outcome(description, output, format)
        if not result.ok:
            raise PlotError(result)
        return result


_per_thread = threading.local()
_thread_renderers: list[Renderer] = []
_thread_renderers_lock = threading.Lock()


def _thread_renderer() -> Renderer:
    renderer = getattr(_per_thread, "renderer", None)
    if renderer is None:
        renderer = _per_thread.renderer = Renderer()
        with _thread_renderers_lock:
            _thread_renderers.append(renderer)
    return renderer


@atexit.register
def _close_thread_renderers() -> None:
    # Unloaded while the interpreter still stands, not in whatever order its teardown takes.
    with _thread_renderers_lock:
        for renderer in _thread_renderers:
            renderer.close()
        _thread_renderers.clear()


def render(description: Description, output: PathLike, format: Optional[str] = None) -> Result:
    """Renders one chart; see ``Renderer.render``.

    The plug-in is loaded on the first call in a thread and kept for the thread's later calls.
    """
    return _thread_renderer().render(description, output, format)


def _output_base(output_dir: str, name: str, format: str) -> str:
    # The whole file name: a chart named "a.png" then gets a.png.png and never takes the file of
    # a chart named "a". Both EMF kinds end in .emf; the dual one gets a name of its own.
    if format == "emf+":
        return os.path.join(output_dir, name + "_dual.emf")
    return os.path.join(output_dir, f"{name}.{format}")


def _named(descriptions: Union[Mapping[str, Description], Iterable[Description]]) -> list[tuple[str, Description]]:
    if isinstance(descriptions, Mapping):
        named = [(str(name), description) for name, description in descriptions.items()]
    else:
        listed = list(descriptions)
        digits = len(str(max(len(listed) - 1, 0)))
        named = [(f"chart_{index:0{digits}d}", description) for index, description in enumerate(listed)]
    for name, _ in named:
        if not name or "/" in name or name in (".", ".."):
            raise ValueError(f"{name!r} cannot name a file")
    return named


def render_many(
    descriptions: Union[Mapping[str, Description], Iterable[Description]],
    output_dir: PathLike,
    formats: Union[str, Sequence[str]] = ("png",),
    jobs: Optional[int] = None,
    progress: Optional[bool] = None,
) -> list[Result]:
    """Renders every description in every format into ``output_dir``.

    ``descriptions`` is a mapping from names to descriptions (files are named after the keys) or
    a sequence of them (named chart_0, chart_1, ...). Each chart is written to
    ``output_dir/NAME.EXTENSION`` (``NAME_dual.emf`` for "emf+"). ``jobs`` threads render at
    once, each with its own plug-in object (default: one per core). A progress bar is drawn on
    stderr when it is a terminal, or as ``progress`` says. A failed chart does not stop the
    batch: its result has ``ok`` false and says why. The results come in the order of the
    descriptions, each description's formats together.
    """
    chosen = [formats] if isinstance(formats, str) else list(formats)
    folder = os.fsdecode(output_dir)
    os.makedirs(folder, exist_ok=True)
    work = [(description, _output_base(folder, name, format), format)
            for name, description in _named(descriptions) for format in chosen]
    workers = max(1, min(jobs or os.cpu_count() or 1, len(work) or 1))
    bar = ProgressBar(len(work), sys.stderr.isatty() if progress is None else progress)

    renderers: list[Renderer] = []
    lock = threading.Lock()
    local = threading.local()

    def one(item: tuple[Description, str, str]) -> Result:
        renderer = getattr(local, "renderer", None)
        if renderer is None:
            renderer = local.renderer = Renderer()
            with lock:
                renderers.append(renderer)
        try:
            return renderer.outcome(*item)
        except (TypeError, ValueError) as mistake:
            return Result(path=None, tree=None, messages=[str(mistake)], status=Status.DESCRIPTION,
                          failure=str(mistake))

    results: list[Optional[Result]] = [None] * len(work)
    try:
        if workers == 1:
            for index, item in enumerate(work):
                results[index] = one(item)
                bar.advance(not results[index].ok)
        else:
            with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
                futures = {pool.submit(one, item): index for index, item in enumerate(work)}
                for future in concurrent.futures.as_completed(futures):
                    results[futures[future]] = future.result()
                    bar.advance(not results[futures[future]].ok)
    finally:
        bar.close()
        for renderer in renderers:
            renderer.close()
    return [result for result in results if result is not None]
