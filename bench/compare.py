#!/usr/bin/python3
"""Times tulvar against gnuplot and matplotlib drawing the same charts, in one run, interleaved.

    bench/compare.py [--build DIR] [--baseline DIR] [--runs N] [--sections LIST] [--pin CPUS]
                     [--json FILE] [--keep DIR] [--outputs DIR]

Each round runs every contender once per case, one after the other, so that a drift of the
machine's speed hits all of them alike; figures are min / median / max over the rounds, and each
ratio is taken within a round (peer time / our time: above 1 means tulvar is faster).

Sections (all by default):
  steady   time per chart with the renderer already loaded: tulvar's requests through the module
           (build/bin/tulvar_bench), gnuplot re-plotting to new files in one process (pngcairo,
           pdfcairo, and libgd's png for the chart without smoothing), matplotlib calling savefig
           in one process (Agg PNG, PDF)
  process  one process per chart: wall time and peak memory (resident set)
  scale    tulvar on a default curve of 10^3 .. 10^6 points and on a 4000 x 3000 picture: whole
           processes (each build's fastest of --scale-repeats, run in turns), and the stages that
           grow with the points (steady), as cost per point

--baseline DIR names another build (a folder with tulvar-plot and tulvar_plugin.so) that runs
beside ours in every section. Nothing but Python's standard library, the build and the peers
(Debian gnuplot-nox and python3-matplotlib, found on PATH and in /usr/bin/python3) is needed; a
missing peer is left out with a note.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_curves  # noqa: E402
import peers  # noqa: E402

PYTHON = "/usr/bin/python3"
CURVE_SIZES = (1000, 10000, 100000, 1000000)

# Steady cases: chart, our format, and the peers' renderings of it.
STEADY = [
    ("pump", "png", [("gnuplot", "png"), ("matplotlib", "png")]),
    ("pump", "pdf", [("gnuplot", "pdf"), ("matplotlib", "pdf")]),
    ("pump_flat", "png", [("gnuplot", "png"), ("gnuplot", "gd"), ("matplotlib", "png")]),
    ("pump", "emf", []), ("pump", "emf+", []), ("pump", "wmf", []),
]
PROCESS = STEADY
# Charts per peer process in the steady section.
PEER_CHARTS = {"gnuplot": 30, "matplotlib": 15}

TARGETS = [
    # (section, case, peer, lowest ratio asked for)
    ("steady", "pump png", "gnuplot png", 3.0),
    ("steady", "pump_flat png", "gnuplot png", 5.0),
    ("steady", "pump pdf", "gnuplot pdf", 1.5),
    ("process", "pump png", "gnuplot png", 2.0),
    ("process", "pump pdf", "gnuplot pdf", 1.3),
]


def label(peer, fmt):
    if peer == "gnuplot":
        return {"png": "gnuplot png", "pdf": "gnuplot pdf", "gd": "gnuplot gd"}[fmt]
    return "%s %s" % (peer, fmt)


class Runner:
    """Starts the measured programs, pinned to `cpus` (a taskset list such as "0,1") when given."""

    def __init__(self, cpus, outputs):
        self.prefix = ["taskset", "-c", cpus] if cpus else []
        self.memory_file = os.path.join(outputs, "peak-memory.txt")
        # tulvar_bench writes into a folder of its own under TMPDIR.
        self.environment = dict(os.environ, TMPDIR=outputs)

    def process(self, command, cwd, cache=None):
        """Runs one process: (seconds, stdout); a failure raises with the end of its stderr. `cache`:
        the folder of a tulvar build's own kept font answers (XDG_CACHE_HOME)."""
        environment = dict(self.environment, XDG_CACHE_HOME=cache) if cache else self.environment
        start = time.perf_counter()
        child = subprocess.run(self.prefix + command, cwd=cwd, capture_output=True, env=environment)
        seconds = time.perf_counter() - start
        if child.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(command), child.returncode,
                                                       child.stderr.decode(errors="replace").strip()[-400:]))
        return seconds, child.stdout.decode()

    def measured(self, command, cwd, cache=None):
        """One process with its peak resident memory: (seconds, kilobytes). /usr/bin/time reports
        the memory: a child forked from this Python process would count the parent's pages as its
        own until it execs, and the kernel keeps that high-water mark."""
        seconds, _ = self.process(["/usr/bin/time", "-f", "%M", "-o", self.memory_file] + command, cwd, cache)
        with open(self.memory_file) as f:
            kilobytes = int(f.read().split()[-1])
        return seconds, kilobytes


class Figures:
    """Samples per (section, case, contender, quantity), one per round."""

    def __init__(self):
        self.samples = {}

    def add(self, section, case, who, value, quantity="s"):
        self.samples.setdefault((section, case, who, quantity), []).append(value)

    def get(self, section, case, who, quantity="s"):
        return self.samples.get((section, case, who, quantity), [])

    def ratio(self, section, case, peer, ours="tulvar", quantity="s"):
        a, b = self.get(section, case, peer, quantity), self.get(section, case, ours, quantity)
        return [x / y for x, y in zip(a, b) if y > 0]


def spread(values, scale=1.0, digits=2):
    if not values:
        return "-"
    v = sorted(x * scale for x in values)
    return "%.*f / %.*f / %.*f" % (digits, v[0], digits, statistics.median(v), digits, v[-1])


def run_tulvar_bench(runner, bench, charts, pattern, work, module=None, min_time=0.3):
    command = [bench, "--benchmark_filter=" + pattern, "--benchmark_format=json",
               "--benchmark_min_time=%g" % min_time]
    if module:
        command.append("--module=" + module)
    _, out = runner.process(command + charts, work)
    times = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("error_occurred"):
            raise RuntimeError("%s: %s" % (entry["name"], entry.get("error_message")))
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
        times[re.sub(r"/real_time$", "", entry["name"])] = entry["real_time"] * scale
    return times


def prepare_peers(plot, work, outputs, gnuplot, matplotlib):
    """The peers' commands for every case of STEADY, keyed (peer, chart, format, "steady" or
    "process"); None for a peer that is missing. Models and scripts are written to `work`, the
    pictures will go to `outputs`."""
    scripts = {}
    for name in sorted({name for name, _, peer_list in STEADY if peer_list}):
        with open(os.path.join(HERE, "charts", name + ".json")) as f:
            description = peers.ask_for_samples(json.load(f))
        sampled = os.path.join(work, name + "-sampled.json")
        with open(sampled, "w") as f:
            json.dump(description, f)
        tree = os.path.join(work, name + "-tree.json")
        subprocess.run([plot, sampled, "-o", os.path.join(work, name + "-sampled"), "--tree-out", tree],
                       check=True, stdout=subprocess.DEVNULL)
        with open(tree) as f:
            model = peers.chart_model(json.load(f))
        model_path = os.path.join(work, name + "-model.json")
        with open(model_path, "w") as f:
            json.dump(model, f)
        for chart, _, peer_list in STEADY:
            if chart != name:
                continue
            for peer, fmt in peer_list:
                for kind, count in (("steady", PEER_CHARTS[peer]), ("process", 0)):
                    out = os.path.join(outputs, "%s-%s-%s" % (peer, name, fmt))
                    if peer == "gnuplot":
                        path = os.path.join(work, "%s-%s-%s.gp" % (name, fmt, kind))
                        with open(path, "w") as f:
                            f.write(peers.gnuplot_script(model, fmt, count, out))
                        command = [gnuplot, path] if gnuplot else None
                    else:
                        command = ([PYTHON, os.path.join(HERE, "peers.py"), "matplotlib", model_path, fmt,
                                    str(count), out] if matplotlib else None)
                    scripts[(peer, name, fmt, kind)] = command
    return scripts


def ours_command(plot, outputs, description, fmt):
    name = os.path.splitext(os.path.basename(description))[0]
    base = os.path.join(outputs, "tulvar-%s-%s" % (name, fmt.replace("+", "-dual")))
    return [plot, description, "-o", base, "--format", fmt]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"), help="build folder (default build/)")
    parser.add_argument("--baseline", help="folder with an older tulvar-plot and tulvar_plugin.so")
    parser.add_argument("--runs", type=int, default=5, help="rounds (default 5)")
    parser.add_argument("--sections", default="steady,process,scale")
    parser.add_argument("--scale-repeats", type=int, default=3,
                        help="whole processes per build, case and round in the scale section; the fastest counts (default 3)")
    parser.add_argument("--pin", help="processors to run on, as taskset -c takes them, e.g. 0,1")
    parser.add_argument("--json", help="write every sample to this file")
    parser.add_argument("--keep", help="keep descriptions, models and scripts in this folder")
    parser.add_argument("--outputs", help="folder for the pictures (default: a temporary folder in /dev/shm)")
    args = parser.parse_args()
    sections = set(args.sections.split(","))
    bin_dir = os.path.join(os.path.abspath(args.build), "bin")
    plot, bench = os.path.join(bin_dir, "tulvar-plot"), os.path.join(bin_dir, "tulvar_bench")
    for path in (plot, bench):
        if not os.access(path, os.X_OK):
            sys.exit("compare.py: %s is missing; build first (scripts/setup.sh bench)" % path)
    baseline_plot = baseline_module = None
    if args.baseline:
        baseline_plot = os.path.join(os.path.abspath(args.baseline), "tulvar-plot")
        baseline_module = os.path.join(os.path.abspath(args.baseline), "tulvar_plugin.so")
    gnuplot = shutil.which("gnuplot")
    matplotlib = subprocess.run([PYTHON, "-c", "import matplotlib"], stderr=subprocess.DEVNULL).returncode == 0
    notes = []
    if not gnuplot:
        notes.append("gnuplot not found: left out (Debian gnuplot-nox)")
    if not matplotlib:
        notes.append("matplotlib not found for %s: left out (Debian python3-matplotlib)" % PYTHON)

    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="tulvar-compare-")
    os.makedirs(work, exist_ok=True)
    # Pictures go to memory by default: on a shared machine the disk's queue, not the renderer,
    # would set the time of writing a file (replacing a file on ext4 can wait milliseconds).
    if args.outputs:
        outputs = os.path.abspath(args.outputs)
        os.makedirs(outputs, exist_ok=True)
    else:
        memory = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        outputs = tempfile.mkdtemp(prefix="tulvar-compare-", dir=memory)
    runner = Runner(args.pin, outputs)
    charts_dir = os.path.join(HERE, "charts")
    chart = lambda name: os.path.join(charts_dir, name + ".json")  # noqa: E731
    figures = Figures()
    try:
        scripts = prepare_peers(plot, work, outputs, gnuplot, matplotlib)
        curves_dir = os.path.join(work, "curves")
        if "scale" in sections:
            os.makedirs(curves_dir, exist_ok=True)
            for n in (2,) + CURVE_SIZES:
                with open(os.path.join(curves_dir, "curve_%d.json" % n), "w") as f:
                    f.write(make_curves.description(n))
        curve = lambda n: os.path.join(curves_dir, "curve_%d.json" % n)  # noqa: E731
        # One unmeasured pass of everything that caches on first use (matplotlib's font list,
        # tulvar's font answers). Each tulvar build keeps its answers apart: two builds sharing one
        # file would each find the other's and learn again in every process.
        for key, command in scripts.items():
            if command and key[3] == "process":
                runner.process(command, work)
        caches = {who: os.path.join(outputs, "font-answers-" + who) for who in ("tulvar", "baseline")}
        for who, program in (("tulvar", plot), ("baseline", baseline_plot)):
            for name, fmt, _ in PROCESS if program else ():
                runner.process(ours_command(program, outputs, chart(name), fmt), work, caches[who])

        steady_pattern = "^request/(pump|pump_flat)/(png|pdf|emf|emf\\+|wmf)/real_time$"
        scale_pattern = "^(load/curve_[0-9]+|request/curve_[0-9]+/none|paint/curve_[0-9]+)/real_time$"
        for round_number in range(1, args.runs + 1):
            print("round %d of %d" % (round_number, args.runs), file=sys.stderr, flush=True)
            if "steady" in sections:
                for who, module in (("tulvar", None), ("baseline", baseline_module)):
                    if who == "baseline" and not module:
                        continue
                    times = run_tulvar_bench(runner, bench, [chart("pump"), chart("pump_flat")], steady_pattern,
                                             work, module)
                    for name, fmt, _ in STEADY:
                        figures.add("steady", "%s %s" % (name, fmt), who, times["request/%s/%s" % (name, fmt)])
                for name, fmt, peer_list in STEADY:
                    for peer, peer_fmt in peer_list:
                        command = scripts[(peer, name, peer_fmt, "steady")]
                        if command:
                            _, out = runner.process(command, work)
                            figures.add("steady", "%s %s" % (name, fmt), label(peer, peer_fmt),
                                        float(out.split()[-1]))
            if "process" in sections:
                for name, fmt, peer_list in PROCESS:
                    case = "%s %s" % (name, fmt)
                    contenders = [("tulvar", ours_command(plot, outputs, chart(name), fmt))]
                    if baseline_plot:
                        contenders.append(("baseline", ours_command(baseline_plot, outputs, chart(name), fmt)))
                    for peer, peer_fmt in peer_list:
                        command = scripts[(peer, name, peer_fmt, "process")]
                        if command:
                            contenders.append((label(peer, peer_fmt), command))
                    for who, command in contenders:
                        seconds, kilobytes = runner.measured(command, work, caches.get(who))
                        figures.add("process", case, who, seconds)
                        figures.add("process", case, who, kilobytes / 1024.0, "MB")
            if "scale" in sections:
                cases = [("curve_%d png" % n, curve(n)) for n in (2,) + CURVE_SIZES]
                cases.append(("pump_4000x3000 png", chart("pump_4000x3000")))
                for case, path in cases:
                    # Each build's fastest of a few processes, taken in turns: one process of 0.1 s
                    # that the machine's other jobs hold up for 50 ms would set the round's ratio.
                    best = {}
                    for _ in range(max(1, args.scale_repeats)):
                        for who, program in (("tulvar", plot), ("baseline", baseline_plot)):
                            if program:
                                sample = runner.measured(ours_command(program, outputs, path, "png"), work,
                                                         caches[who])
                                best[who] = min(best.get(who, sample), sample)
                    for who, (seconds, kilobytes) in best.items():
                        figures.add("scale", case, who, seconds)
                        figures.add("scale", case, who, kilobytes / 1024.0, "MB")
                times = run_tulvar_bench(runner, bench, [curve(n) for n in (2,) + CURVE_SIZES], scale_pattern,
                                         work, min_time=0.2)
                for n in (2,) + CURVE_SIZES:
                    total = sum(times["%s/curve_%d%s" % (stage, n, tail)]
                                for stage, tail in (("load", ""), ("request", "/none"), ("paint", "")))
                    figures.add("scale-steady", "curve_%d" % n, "tulvar", total)
        report(figures, sections, baseline_plot is not None, notes)
        if args.json:
            with open(args.json, "w") as f:
                json.dump([{"section": s, "case": c, "who": w, "quantity": q, "samples": v}
                           for (s, c, w, q), v in sorted(figures.samples.items())], f, indent=1)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        if not args.outputs:
            shutil.rmtree(outputs, ignore_errors=True)


def report(figures, sections, baseline, notes):
    contenders = lambda section, case: sorted(  # noqa: E731
        {w for (s, c, w, q) in figures.samples if s == section and c == case},
        key=lambda w: (w != "tulvar", w != "baseline", w))
    print("\nFigures are min / median / max over the rounds; a ratio is peer / tulvar within a round "
          "(above 1: tulvar is faster or smaller).")
    if "steady" in sections:
        print("\nSteady state, milliseconds per chart")
        for name, fmt, _ in STEADY:
            case = "%s %s" % (name, fmt)
            for who in contenders("steady", case):
                ratio = "" if who == "tulvar" else "   ratio " + spread(figures.ratio("steady", case, who))
                print("  %-16s %-16s %26s%s" % (case, who, spread(figures.get("steady", case, who), 1e3), ratio))
        png = figures.get("steady", "pump png", "tulvar")
        for fmt in ("emf", "emf+", "wmf"):
            ours = figures.get("steady", "pump %s" % fmt, "tulvar")
            if ours and png:
                print("  our png / our %-5s %s" % (fmt, spread([p / m for p, m in zip(png, ours)])))
    if "process" in sections:
        print("\nOne process per chart: seconds, and peak resident memory in MB")
        for name, fmt, _ in PROCESS:
            case = "%s %s" % (name, fmt)
            for who in contenders("process", case):
                line = "  %-16s %-16s %22s s %22s MB" % (case, who, spread(figures.get("process", case, who), 1, 3),
                                                         spread(figures.get("process", case, who, "MB"), 1, 1))
                if who != "tulvar":
                    line += "   ratio %s, memory %s" % (spread(figures.ratio("process", case, who)),
                                                        spread(figures.ratio("process", case, who, quantity="MB")))
                print(line)
    if "scale" in sections:
        print("\nScale, one process per chart (PNG): seconds, peak MB, and against the baseline")
        base = {w: figures.get("scale", "curve_2 png", w) for w in ("tulvar", "baseline")}
        for n in (2,) + CURVE_SIZES + ("pump_4000x3000",):
            case = n if isinstance(n, str) else "curve_%d" % n
            for who in contenders("scale", case + " png"):
                t = figures.get("scale", case + " png", who)
                line = "  %-20s %-9s %22s s %20s MB" % (case, who, spread(t, 1, 3),
                                                       spread(figures.get("scale", case + " png", who, "MB"), 1, 1))
                # Below 10^5 points the growth is lost in the noise of starting a process.
                if isinstance(n, int) and n >= 100000:
                    line += "   %s us/point" % spread([(a - b) / (n - 2) for a, b in zip(t, base[who])], 1e6, 3)
                if who == "baseline":
                    line += "   ratio " + spread(figures.ratio("scale", case + " png", "baseline"))
                print(line)
        print("\nScale, steady (load + request without painting + painting): ms, and us per point beyond 2 points")
        fixed = figures.get("scale-steady", "curve_2", "tulvar")
        per_point = {}
        for n in (2,) + CURVE_SIZES:
            t = figures.get("scale-steady", "curve_%d" % n, "tulvar")
            line = "  %-20s %22s ms" % ("curve_%d" % n, spread(t, 1e3))
            if n > 2:
                per_point[n] = [(a - b) / (n - 2) for a, b in zip(t, fixed)]
                line += "   %s us/point" % spread(per_point[n], 1e6, 3)
            print(line)
        medians = [statistics.median(v) for v in per_point.values() if v]
        if medians and min(medians) > 0:
            print("  largest / smallest median cost per point, 10^3 .. 10^6: %.2f" % (max(medians) / min(medians)))
    print("\nTargets (lowest ratio asked for; 'holds' when the smallest ratio of all rounds reaches it)")
    for section, case, peer, target in TARGETS:
        r = figures.ratio(section, case, peer)
        if r:
            verdict = "holds" if min(r) >= target else ("median only" if statistics.median(r) >= target else "short")
            print("  %-8s %-14s vs %-12s %5.1fx   %s   %s" % (section, case, peer, target, spread(r), verdict))
    for fmt in ("emf", "emf+", "wmf"):
        png, meta = figures.get("steady", "pump png", "tulvar"), figures.get("steady", "pump %s" % fmt, "tulvar")
        r = [p / m for p, m in zip(png, meta)]
        if r:
            print("  steady   pump %-9s no slower than our png      %s   %s" % (
                fmt, spread(r), "holds" if min(r) >= 1 else "short"))
    r = figures.ratio("process", "pump png", "gnuplot png", quantity="MB")
    if r:
        print("  process  pump png       peak memory below gnuplot's  %s   %s" % (spread(r), "holds" if min(r) > 1 else "short"))
    if baseline:
        for case in ("curve_1000000 png", "pump_4000x3000 png"):
            r = figures.ratio("scale", case, "baseline")
            if r:
                print("  scale    %-20s vs baseline  4.0x   %s   %s" % (case, spread(r), "holds" if min(r) >= 4 else "short"))
    for note in notes:
        print("note: " + note)


if __name__ == "__main__":
    main()
