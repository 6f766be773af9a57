#!/usr/bin/python3
"""Whole-process wall time of several commands, paired: each round runs every command once, in
an order that rotates from round to round, so that a busy moment of the machine falls on all of
them alike. Times come from the monotonic clock around spawn and wait.

usage: paired_runs.py --runs N [--warmup N] --out FILE.json NAME=COMMAND...   (the first is ours)"""

import argparse
import json
import shlex
import statistics
import subprocess
import time


def run_once(argv):
    started = time.perf_counter_ns()
    code = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode
    return (time.perf_counter_ns() - started) / 1e6, code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--out", required=True)
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    commands = [(c.split("=", 1)[0], shlex.split(c.split("=", 1)[1])) for c in args.commands]
    commands.append(("(spawn of /bin/true)", ["/bin/true"]))
    for _ in range(args.warmup):
        for _, argv in commands:
            run_once(argv)
    times = {name: [] for name, _ in commands}
    failures = {name: 0 for name, _ in commands}
    for round_ in range(args.runs):
        shift = round_ % len(commands)
        for name, argv in commands[shift:] + commands[:shift]:
            ms, code = run_once(argv)
            times[name].append(ms)
            failures[name] += code != 0
    json.dump({"times_ms": times, "failures": failures}, open(args.out, "w"), indent=1)

    ours = commands[0][0]
    print(f"| client | runs | failed | median ms | mean ms | min ms | max ms | {ours} / client (medians) |"
          " median of paired ratios |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, _ in commands:
        t = times[name]
        ratio = statistics.median(times[ours]) / statistics.median(t)
        paired = statistics.median(a / b for a, b in zip(times[ours], t))
        print(f"| {name} | {len(t)} | {failures[name]} | {statistics.median(t):.2f} |"
              f" {statistics.mean(t):.2f} | {min(t):.2f} | {max(t):.2f} | {ratio:.4f} | {paired:.4f} |")


if __name__ == "__main__":
    main()
