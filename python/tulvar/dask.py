"""Catalogue-sized batches on a Dask cluster.

    from distributed import Client
    import tulvar.dask

    with Client("tcp://scheduler:8786"):          # or Client(LocalCluster(...)), or none at all
        results = tulvar.dask.render_bag(catalogue, "/shared/charts", formats=["png", "pdf"])

Each worker thread loads the plug-in once and keeps it for every chart it renders. Files are
named after the charts, so a chart that Dask renders again (its worker died) overwrites its file
and never adds one; the plug-in writes each file whole or not at all. On several machines,
``output_dir`` must be a folder that every worker sees under the same path.
"""

from __future__ import annotations

import os
from typing import Any, Iterable, Mapping, Optional, Sequence, Union

import tulvar
from tulvar import Description, Result, Status

__all__ = ["render_bag"]


def _render_item(item: tuple[Description, str, Optional[str]], keep_tree: bool) -> Result:
    description, base, format = item
    try:
        result = tulvar._thread_renderer().outcome(description, base, format)
    except (TypeError, ValueError) as mistake:
        return Result(path=None, tree=None, messages=[str(mistake)], status=Status.DESCRIPTION, failure=str(mistake))
    if not keep_tree:
        result.tree = None  # a catalogue's trees would outweigh its charts on the way back
    return result


def render_bag(
    descriptions: Union[Mapping[str, Description], Iterable[Description]],
    output_dir: Union[str, "os.PathLike[str]"],
    formats: Union[str, Sequence[str]] = ("png",),
    client: Any = None,
    partition_size: int = 20,
    keep_tree: bool = False,
) -> list[Result]:
    """Renders every description in every format on a Dask cluster; see ``tulvar.render_many``
    for the names of the files and the order of the results.

    ``client`` is a ``distributed.Client``; by default the current one, or without one Dask's
    own scheduler for bags (processes on this machine). ``partition_size`` charts go to a worker
    at a time. A failed chart keeps its reason in its result; the batch goes on. The results
    carry no tree unless ``keep_tree`` is set.
    """
    import dask.bag

    chosen = [formats] if isinstance(formats, str) else list(formats)
    folder = os.path.abspath(os.fsdecode(output_dir))
    os.makedirs(folder, exist_ok=True)
    work = [(description, tulvar._output_base(folder, name, format), format)
            for name, description in tulvar._named(descriptions) for format in chosen]
    if not work:
        return []
    bag = dask.bag.from_sequence(work, partition_size=max(1, partition_size))
    rendered = bag.map(_render_item, keep_tree)
    if client is not None:
        return list(rendered.compute(scheduler=client))
    return list(rendered.compute())
