#!/usr/bin/python3
"""Whole tulvar-plot processes on one chart, several builds interleaved round by round: wall time
and peak memory, min / median / max, and each build's time against the first build's per round."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(prefix, plot, chart, output, memory_file, cache):
    # Each build keeps its font answers apart: sharing one file, each would learn again every time.
    environment = dict(os.environ, XDG_CACHE_HOME=cache)
    start = time.perf_counter()
    child = subprocess.run(prefix + ["/usr/bin/time", "-f", "%M", "-o", memory_file, plot, chart,
                                     "-o", output], capture_output=True, env=environment)
    seconds = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit("%s failed: %s" % (plot, child.stderr.decode(errors="replace")[-400:]))
    with open(memory_file) as f:
        return seconds, int(f.read().split()[-1]) / 1024.0


def spread(values, digits=1):
    v = sorted(values)
    return "%.*f / %.*f / %.*f" % (digits, v[0], digits, statistics.median(v), digits, v[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("chart")
    parser.add_argument("builds", nargs="+", help="folders holding tulvar-plot; the first is the reference")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--pin", help="processors, as taskset -c takes them")
    args = parser.parse_args()
    prefix = ["taskset", "-c", args.pin] if args.pin else []
    times = {b: [] for b in args.builds}
    memory = {b: [] for b in args.builds}
    with tempfile.TemporaryDirectory(dir="/dev/shm") as outputs:
        memory_file = os.path.join(outputs, "peak-memory.txt")
        caches = [os.path.join(outputs, "font-answers-%d" % i) for i in range(len(args.builds))]
        for i, build in enumerate(args.builds):  # unmeasured: what a build learns on first use
            run(prefix, os.path.join(build, "tulvar-plot"), args.chart, os.path.join(outputs, "warm.png"),
                memory_file, caches[i])
        for _ in range(args.runs):
            for i, build in enumerate(args.builds):
                output = os.path.join(outputs, "build%d.png" % i)
                seconds, megabytes = run(prefix, os.path.join(build, "tulvar-plot"), args.chart, output,
                                         memory_file, caches[i])
                times[build].append(seconds)
                memory[build].append(megabytes)
    reference = args.builds[0]
    for build in args.builds:
        line = "%-40s %s ms, %s MB" % (build, spread([t * 1000 for t in times[build]]), spread(memory[build]))
        if build != reference:
            ratios = [r / t for r, t in zip(times[reference], times[build])]
            line += ", %s times as fast" % spread(ratios, 2)
        print(line)


if __name__ == "__main__":
    main()
