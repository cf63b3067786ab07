#!/usr/bin/env python3
"""Compares the benchmarks of the work tree with those of an older revision, run by `scripts/bench --compare`.

Both trees are built in Release from the same bench sources: the work tree's bench/ is copied into a copy of
the older revision (git archive under build/compare/, the work tree and its index untouched), so one driver
measures both libraries. A bench program that does not build against the older tree (it needs API that tree
lacks) is named and left out. The programs then run alternately, old and new, the order swapped every round,
and each benchmark's CPU time per iteration is summed up by its median and minimum over the rounds, with the
ratio new/old and a sign test over the rounds' paired ratios: where the test cannot tell the builds apart,
time does not decide and instruction counts (--instructions, under callgrind) do.
"""

import argparse
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMPARE = os.path.join(ROOT, "build", "compare")
# The two-sided sign test's level below which time decides.
SIGN_LEVEL = 0.05
# Extra repetitions of the instruction count: the count per iteration is the difference between a run of
# 1 + INSTRUCTION_REPEATS repetitions and a run of one, divided by INSTRUCTION_REPEATS, so that what a
# program does once (its start, a file it writes on first use) drops out.
INSTRUCTION_REPEATS = 4


def fail(text):
    print("bench: " + text, file=sys.stderr)
    sys.exit(1)


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], check=True, capture_output=True, text=True).stdout.strip()


def old_tree(rev):
    """Extracts REV under build/compare/<hash>/src once and puts the work tree's bench/ into it."""
    try:
        full = git("rev-parse", "--verify", rev + "^{commit}")
    except subprocess.CalledProcessError:
        fail(f"no such revision: {rev}")
    base = os.path.join(COMPARE, full[:12])
    source = os.path.join(base, "src")
    stamp = os.path.join(base, "extracted")
    if not os.path.exists(stamp):
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(source)
        archive = subprocess.Popen(["git", "-C", ROOT, "archive", "--format=tar", full], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
        if archive.wait() != 0:
            fail(f"git archive {full} failed")
        open(stamp, "w").close()
    bench = os.path.join(source, "bench")
    shutil.rmtree(bench, ignore_errors=True)
    shutil.copytree(os.path.join(ROOT, "bench"), bench)
    return full, source, os.path.join(base, "build")


def configure(source, build):
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DZYN_TESTS=OFF", "-DZYN_BENCH=ON", "-DZYN_INSTALL=OFF", "-DZYN_WERROR=OFF"],
                   check=True, stdout=subprocess.DEVNULL)


def build_program(build, program, jobs, log):
    """Builds one bench program; answers its path, or None when it does not build (no stale binary is kept)."""
    path = os.path.join(build, "bench", program)
    done = subprocess.run(["cmake", "--build", build, "-j", str(jobs), "--target", program],
                          stdout=log, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        if os.path.exists(path):
            os.remove(path)
        return None
    return path


def run_times(program, args):
    """Runs a bench program once; answers {benchmark: CPU seconds per iteration}."""
    done = subprocess.run([program, "--benchmark_format=json", *args], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{program} failed:\n{done.stderr}")
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        times[b["name"]] = b["cpu_time"] * scale[b["time_unit"]]
    return times


def exact_filter(name):
    return "^" + re.sub(r"([][.*+?(){}|^$\\])", r"\\\1", name) + "$"


def instructions(program, name, args):
    """Instructions of one iteration of one benchmark under callgrind (its own start and set-up left out)."""
    counts = []
    for repetitions in (1, 1 + INSTRUCTION_REPEATS):
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program,
                               "--benchmark_filter=" + exact_filter(name), "--benchmark_min_time=0",
                               f"--benchmark_repetitions={repetitions}", *args],
                              capture_output=True, text=True)
        found = re.search(r"Collected\s*:\s*(\d+)", done.stderr)
        if done.returncode != 0 or not found:
            fail(f"callgrind on {program} {name} failed:\n{done.stderr[-2000:]}")
        counts.append(int(found.group(1)))
    return (counts[1] - counts[0]) / INSTRUCTION_REPEATS


def sign_test(wins, rounds):
    """Two-sided p of `wins` of `rounds` paired comparisons when neither build is faster."""
    low = min(wins, rounds - wins)
    p = 2 * sum(math.comb(rounds, k) for k in range(low + 1)) / 2 ** rounds
    return min(p, 1.0)


def show_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.4g} {unit}"
    return f"{seconds / 1e-9:.4g} ns"


def main():
    parser = argparse.ArgumentParser(prog="scripts/bench --compare",
                                     description="Compare the work tree's benchmarks with those of REV.",
                                     epilog="Arguments after -- go to every bench program.")
    parser.add_argument("rev", help="the older revision (a commit, tag or branch)")
    parser.add_argument("--rounds", type=int, default=10, help="alternating rounds (default 10)")
    parser.add_argument("--instructions", action="store_true",
                        help="also count each benchmark's instructions per iteration under callgrind")
    parser.add_argument("--program", action="append", default=[],
                        help="a bench program (e.g. smallsceneimport or bench_smallsceneimport_bench); "
                             "may be given more than once; default: every program")
    parser.add_argument("filter", nargs="?", default=None, help="a benchmark filter (a regular expression)")
    argv = sys.argv[1:]
    extra = argv[argv.index("--") + 1:] if "--" in argv else []
    options = parser.parse_intermixed_args(argv[:len(argv) - len(extra) - (1 if "--" in argv else 0)])
    options.extra = extra
    if options.rounds < 1:
        fail("--rounds takes a count of 1 or more")
    if options.instructions and shutil.which("valgrind") is None:
        fail("--instructions needs valgrind (apt-get install valgrind)")
    jobs = int(os.environ.get("ZYN_JOBS", os.cpu_count() or 1))

    sources = sorted(f[:-4] for f in os.listdir(os.path.join(ROOT, "bench")) if f.endswith(".cpp"))
    programs = []
    for wanted in options.program or sources:
        name = wanted.removeprefix("bench_").removesuffix(".cpp")
        name = name if name.endswith("_bench") else name + "_bench"
        if name not in sources:
            fail(f"no bench program {wanted} (bench/ holds {', '.join(sources)})")
        programs.append("bench_" + name)

    old_hash, old_source, old_build = old_tree(options.rev)
    new_build = os.path.join(COMPARE, "worktree")
    dirty = git("status", "--porcelain", "--untracked-files=no") != ""
    new_label = git("rev-parse", "--short=12", "HEAD") + (" with uncommitted changes" if dirty else "")
    os.makedirs(COMPARE, exist_ok=True)
    log_path = os.path.join(COMPARE, "build.log")
    print(f"bench: old = {old_hash[:12]} ({options.rev}), new = the work tree ({new_label}); "
          f"building in Release with the work tree's bench/ (log: {os.path.relpath(log_path, ROOT)})",
          flush=True)
    with open(log_path, "w") as log:
        configure(ROOT, new_build)
        configure(old_source, old_build)
        pairs = []
        for program in programs:
            new = build_program(new_build, program, jobs, log)
            if new is None:
                fail(f"{program} does not build in the work tree; see {log_path}")
            old = build_program(old_build, program, jobs, log)
            if old is None:
                print(f"bench: {program} does not build against {options.rev} (it needs API that tree lacks); "
                      "left out", flush=True)
                continue
            pairs.append((program, old, new))
    if not pairs:
        fail("no bench program builds against both trees")

    args = list(options.extra)
    if options.filter:
        args.insert(0, "--benchmark_filter=" + options.filter)
    times = {}  # (program, benchmark) -> {round: [old seconds, new seconds]}
    for r in range(options.rounds):
        print(f"bench: round {r + 1} of {options.rounds}", file=sys.stderr, flush=True)
        for program, old, new in pairs:
            order = [(0, old), (1, new)] if r % 2 == 0 else [(1, new), (0, old)]
            for side, path in order:
                for name, seconds in run_times(path, args).items():
                    times.setdefault((program, name), {}).setdefault(r, [None, None])[side] = seconds

    print(f"\nCPU time per iteration over {options.rounds} rounds, old and new alternating (the order swapped "
          "every round); statistic: the median (and the minimum) of the rounds; ratio = new / old. The sign "
          f"test counts the rounds in which new was faster; time decides when its two-sided p < {SIGN_LEVEL}.")
    header = f"{'benchmark':48} {'old median':>11} {'new median':>11} {'ratio':>6}  " \
             f"{'old min':>11} {'new min':>11} {'ratio':>6}  verdict"
    print(header)
    undecided = []
    for (program, name), rounds in sorted(times.items()):
        both = [pair for pair in rounds.values() if None not in pair]
        if not both:
            print(f"{name:48} measured in one build only")
            continue
        old_s, new_s = [pair[0] for pair in both], [pair[1] for pair in both]
        paired = len(both)
        wins = sum(1 for old_t, new_t in both if new_t < old_t)
        p = sign_test(wins, paired)
        if p < SIGN_LEVEL:
            verdict = f"time decides: new faster in {wins} of {paired} rounds (p={p:.3g})"
        else:
            verdict = f"time cannot decide: new faster in {wins} of {paired} rounds (p={p:.2g})"
            undecided.append((program, name))
        old_m, new_m = statistics.median(old_s), statistics.median(new_s)
        old_min, new_min = min(old_s), min(new_s)
        print(f"{name:48} {show_time(old_m):>11} {show_time(new_m):>11} {new_m / old_m:6.3f}  "
              f"{show_time(old_min):>11} {show_time(new_min):>11} {new_min / old_min:6.3f}  {verdict}")

    if options.instructions:
        print(f"\nInstructions per iteration under valgrind --tool=callgrind: the count of a run of "
              f"{1 + INSTRUCTION_REPEATS} repetitions of one iteration less that of one repetition, divided by "
              f"{INSTRUCTION_REPEATS} (the benchmark function whole, set-up outside its timed loop included, "
              "the program's start and first-use work left out); ratio = new / old.")
        print(f"{'benchmark':48} {'old':>14} {'new':>14} {'ratio':>6}")
        paths = {program: (old, new) for program, old, new in pairs}
        for program, name in sorted(times):
            old, new = paths[program]
            old_i = instructions(old, name, options.extra)
            new_i = instructions(new, name, options.extra)
            ratio = f"{new_i / old_i:6.3f}" if old_i > 0 else "     -"
            print(f"{name:48} {old_i:14.0f} {new_i:14.0f} {ratio}", flush=True)
    elif undecided:
        print("\nWhere time cannot decide, instructions decide: rerun with --instructions.")


if __name__ == "__main__":
    main()
