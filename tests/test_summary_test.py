#!/usr/bin/env python3
"""test.sh's summary (scripts/test_summary.py) on what CTest really prints:
small projects whose tests pass, fail, are skipped, cannot start or time out,
run by the same ctest as the build's.

    test_summary_test.py SOURCE-DIR CTEST
"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE, CTEST = sys.argv[1], sys.argv[2]
SUMMARY = os.path.join(SOURCE, "scripts", "test_summary.py")
CMAKE = os.path.join(os.path.dirname(CTEST), "cmake")

# name: (the test's shell command, its properties)
TESTS = {
    "passes": ("echo fine", ""),
    "fails": ("for i in $(seq 1 30); do echo line $i; done; echo 'the <last> & line'; exit 1", ""),
    "skips": ("echo no tool; exit 77", "SKIP_RETURN_CODE 77"),
    "aborts": ("kill -ABRT $$", ""),
    "too_slow": ("sleep 10", "TIMEOUT 1"),
}


def ctest_run(folder, names):
    """Runs the tests names in a project of their own; what ctest printed, in folder/ctest.log."""
    lines = ["cmake_minimum_required(VERSION 3.20)", "project(fake NONE)", "enable_testing()"]
    for name in names:
        command, properties = TESTS[name]
        lines.append(f'add_test(NAME {name} COMMAND sh -c "{command}")')
        if properties:
            lines.append(f"set_tests_properties({name} PROPERTIES {properties})")
    source = os.path.join(folder, "src")
    build = os.path.join(folder, "build")
    os.makedirs(source)
    with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    subprocess.run([CMAKE, "-S", source, "-B", build], check=True, stdout=subprocess.DEVNULL)
    log = os.path.join(build, "ctest.log")
    with open(log, "w", encoding="utf-8") as out:
        subprocess.run([CTEST, "--test-dir", build, "--output-on-failure", "-j", "4"],
                       stdout=out, stderr=subprocess.STDOUT, check=False)
    return log


def summarise(folder, phases):
    path = os.path.join(folder, "phases.tsv")
    with open(path, "w", encoding="utf-8") as file:
        for fields in phases:
            file.write("\t".join(fields) + "\n")
    run = subprocess.run([sys.executable, SUMMARY, path, "/the/test.log"], capture_output=True,
                         text=True, check=False)
    return run.returncode, run.stdout


class TestSummary(unittest.TestCase):
    def test_counts_and_verdict(self):
        # (tests, status, the total line, the lines the summary must also have)
        cases = [
            (["passes", "skips"], 0,
             "Tests run: 2, passed: 1, failed: 0, skipped: 1; 1 suite in 1 min 5 s",
             ["Skipped in tests: skips", "All passed."]),
            (["passes", "fails", "skips", "aborts", "too_slow"], 1,
             "Tests run: 5, passed: 1, failed: 3, skipped: 1; 1 suite in 1 min 5 s",
             ["FAILED: fails in tests: its output is in /the/test.log",
              "    | the <last> & line", "FAILED: aborts in tests", "FAILED: too_slow in tests"]),
        ]
        for names, status, total, wanted in cases:
            with self.subTest(names=names), tempfile.TemporaryDirectory() as folder:
                log = ctest_run(folder, names)
                code, out = summarise(folder, [("step", "format", "5", "ok"),
                                               ("ctest", "tests", "60", log)])
                self.assertEqual(code, status, out)
                self.assertIn(total, out.splitlines(), out)
                self.assertIn("== summary (the detail: /the/test.log)", out.splitlines())
                for line in wanted:
                    self.assertTrue(any(l.startswith(line) for l in out.splitlines()),
                                    f"{line!r} not in:\n{out}")
                if status:
                    self.assertNotIn("All passed.", out)

    def test_a_failed_tests_output_is_its_own_tail(self):
        with tempfile.TemporaryDirectory() as folder:
            log = ctest_run(folder, ["fails", "passes"])
            code, out = summarise(folder, [("ctest", "tests", "1", log)])
            self.assertEqual(code, 1, out)
            tail = [l for l in out.splitlines() if l.startswith("    | ")]
            # The last 20 lines of its output: line 12 to the last, nothing of another test's.
            self.assertEqual(tail[0], "    | line 12", out)
            self.assertEqual(tail[-1], "    | the <last> & line", out)
            self.assertEqual(len(tail), 20, out)
            self.assertIn(f"ctest --test-dir {os.path.dirname(log)} -R '^fails$'", out)

    def test_a_failed_step_or_a_run_without_verdict_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            cut = os.path.join(folder, "cut.log")
            with open(cut, "w", encoding="utf-8") as file:
                file.write("Test project /x\n    Start 1: passes\n")
            cases = [
                ([("step", "the build", "3", "failed")], "FAILED: the build"),
                ([("ctest", "tests", "3", cut)], "FAILED: tests: ctest stopped before its verdict"),
                ([("ctest", "tests", "3", os.path.join(folder, "none.log"))],
                 "FAILED: tests: ctest stopped before its verdict"),
            ]
            for phases, line in cases:
                with self.subTest(line=line, phases=phases):
                    code, out = summarise(folder, phases)
                    self.assertEqual(code, 1, out)
                    self.assertTrue(any(l.startswith(line) for l in out.splitlines()), out)

    def test_times_read_as_people_say_them(self):
        cases = [("59", "59 s"), ("61", "1 min 1 s"), ("3725", "1 h 2 min")]
        with tempfile.TemporaryDirectory() as folder:
            for seconds, said in cases:
                with self.subTest(seconds=seconds):
                    code, out = summarise(folder, [("step", "format", seconds, "ok")])
                    self.assertEqual(code, 0, out)
                    self.assertIn(f"0 suites in {said}", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
