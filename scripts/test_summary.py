#!/usr/bin/env python3
"""Sums up what test.sh ran: each step and each CTest run ("suite") with its
time, the tests run, passed, failed and skipped, and for each failed test
where its output is and the last lines of it.

    test_summary.py PHASES LOG [--tail N]

PHASES has one line per step, tab-separated: "step", its name, its seconds
and "ok" or "failed"; or "ctest", the suite's name, its seconds and the file
holding what `ctest --output-on-failure` printed, in the build tree it ran in. LOG is the whole detail,
named in the summary. The exit status is 1 when a step or a test failed (or a
CTest run gave no verdict), 0 otherwise.
"""

import argparse
import os
import re
import sys

# "  12/300 Test  #45: name ......***Failed    0.50 sec"
RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(\S.*?)\s+[\d.]+ sec\s*$")
START = re.compile(r"^\s*Start\s+\d+: \S+\s*$")
VERDICT = re.compile(r"^(\d+% tests passed, \d+ tests? failed out of \d+|No tests were found)")


class Suite:
    def __init__(self, name, seconds, text, folder):
        self.name = name
        self.folder = folder  # the build tree ctest ran in
        self.seconds = seconds
        self.passed, self.failed, self.skipped = [], [], []
        self.output = {}  # a failed test's name: the lines ctest printed after its result
        self.verdict = False
        current = None
        for line in text.splitlines():
            result = RESULT.match(line)
            if result or START.match(line) or VERDICT.match(line):
                current = None
            if VERDICT.match(line):
                self.verdict = True
            if not result:
                if current is not None:
                    self.output[current].append(line)
                continue
            test, status = result.group(1), result.group(2).lstrip("*")
            if status == "Passed":
                self.passed.append(test)
            elif status == "Skipped" or status.endswith("(Disabled)"):
                self.skipped.append(test)
            else:
                self.failed.append(test)
                self.output[test] = []
                current = test

    @property
    def run(self):
        return len(self.passed) + len(self.failed) + len(self.skipped)


def duration(seconds):
    seconds = int(round(seconds))
    if seconds < 60:
        return f"{seconds} s"
    minutes, seconds = divmod(seconds, 60)
    if minutes < 60:
        return f"{minutes} min {seconds} s"
    hours, minutes = divmod(minutes, 60)
    return f"{hours} h {minutes} min"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("phases")
    parser.add_argument("log")
    parser.add_argument("--tail", type=int, default=20, help="lines of each failed test's output")
    args = parser.parse_args()

    steps, suites = [], []
    with open(args.phases, encoding="utf-8") as phases:
        for line in phases:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 4:
                continue
            kind, name, seconds, what = fields
            if kind == "step":
                steps.append((name, float(seconds), what == "ok"))
            elif kind == "ctest":
                try:
                    with open(what, encoding="utf-8", errors="replace") as file:
                        text = file.read()
                except OSError:
                    text = ""
                suites.append(Suite(name, float(seconds), text, os.path.dirname(what)))

    total = sum(seconds for _, seconds, _ in steps) + sum(s.seconds for s in suites)
    run = sum(s.run for s in suites)
    passed = sum(len(s.passed) for s in suites)
    failed = sum(len(s.failed) for s in suites)
    skipped = sum(len(s.skipped) for s in suites)
    print(f"== summary (the detail: {args.log})")
    width = max([len(name) for name, _, _ in steps] + [len(s.name) for s in suites] + [1])
    for name, seconds, ok in steps:
        print(f"  {name:<{width}}  {'ok' if ok else 'FAILED'}, {duration(seconds)}")
    for s in suites:
        verdict = "" if s.verdict else ", no verdict from ctest"
        print(f"  {s.name:<{width}}  {s.run} tests: {len(s.passed)} passed, {len(s.failed)} failed,"
              f" {len(s.skipped)} skipped{verdict}, {duration(s.seconds)}")
    print(f"Tests run: {run}, passed: {passed}, failed: {failed}, skipped: {skipped};"
          f" {len(suites)} {'suite' if len(suites) == 1 else 'suites'} in {duration(total)}")
    for s in suites:
        if s.skipped:
            print(f"Skipped in {s.name}: {', '.join(s.skipped)}")

    bad_steps = [name for name, _, ok in steps if not ok]
    bad_suites = [s for s in suites if s.failed or not s.verdict]
    if not bad_steps and not bad_suites:
        print("All passed.")
        return 0
    for name in bad_steps:
        print(f"FAILED: {name} (its output is at the end of {args.log})")
    for s in bad_suites:
        if not s.verdict and not s.failed:
            print(f"FAILED: {s.name}: ctest stopped before its verdict (see {args.log})")
        for test in s.failed:
            print(f"FAILED: {test} in {s.name}: its output is in {args.log}"
                  f" (again: ctest --test-dir {s.folder} -R '^{test}$' --output-on-failure)")
            lines = s.output.get(test, [])
            while lines and not lines[-1].strip():
                lines.pop()
            for line in lines[-args.tail:]:
                print(f"    | {line}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
