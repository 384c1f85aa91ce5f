"""Finding libtulvar.so and declaring its functions for ctypes."""

from __future__ import annotations

import ctypes
import ctypes.util
import enum
import os
import threading
from typing import Optional



class Status(enum.IntEnum):
    """The library's status codes (tulvar.h)."""

    OK = 0
    ARGUMENT = 1     # a required argument was missing
    PLUGIN = 2       # the plug-in could not be loaded
    DESCRIPTION = 3  # the description is not a JSON object
    NO_FILE = 4      # the plug-in wrote no file
    MEMORY = 5
    INTERNAL = 6


_lock = threading.Lock()
_loaded: Optional[ctypes.CDLL] = None


def _candidates() -> list[str]:
    """Where the library may be, most specific first."""
    found = []
    chosen = os.environ.get("TULVAR_LIBRARY")
    if chosen:
        found.append(chosen)
    try:
        from . import _location  # written by the build and by the install

        found.append(_location.LIBRARY)
    except ImportError:
        pass
    system = ctypes.util.find_library("tulvar")
    if system:
        found.append(system)
    return found


def _declare(library: ctypes.CDLL) -> ctypes.CDLL:
    c_char_p, c_void_p, c_int, c_size_t = ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_size_t
    signatures = {
        "tulvar_status_text": (c_char_p, [c_int]),
        "tulvar_version": (c_char_p, []),
        "tulvar_renderer_open": (c_int, [c_char_p, ctypes.POINTER(c_void_p), ctypes.POINTER(c_void_p)]),
        "tulvar_renderer_close": (None, [c_void_p]),
        "tulvar_render": (c_int, [c_void_p, c_char_p, c_char_p, c_char_p, ctypes.POINTER(c_void_p)]),
        "tulvar_result_status": (c_int, [c_void_p]),
        "tulvar_result_path": (c_char_p, [c_void_p]),
        "tulvar_result_tree": (c_char_p, [c_void_p]),
        "tulvar_result_message_count": (c_size_t, [c_void_p]),
        "tulvar_result_message": (c_char_p, [c_void_p, c_size_t]),
        "tulvar_result_free": (None, [c_void_p]),
        "tulvar_free": (None, [c_void_p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def library() -> ctypes.CDLL:
    """The loaded libtulvar, loaded on first use."""
    global _loaded
    with _lock:
        if _loaded is None:
            tried = []
            for candidate in _candidates():
                try:
                    _loaded = _declare(ctypes.CDLL(candidate))
                    break
                except OSError as failure:
                    tried.append(f"{candidate}: {failure}")
            if _loaded is None:
                raise OSError(
                    "cannot find libtulvar.so; set TULVAR_LIBRARY to its path"
                    + ("" if not tried else " (tried " + "; ".join(tried) + ")")
                )
        return _loaded
