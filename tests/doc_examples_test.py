#!/usr/bin/env python3
"""The documents' example runner (tests/doc_examples.py) on small documents
of its own: it must pass what a document shows truly and fail what it no
longer shows, an example left unmarked and a link to nothing.
  tests/doc_examples_test.py BUILD-DIR
Exit 0 when every case gives the verdict it must, 1 otherwise."""
import os
import subprocess
import sys
import tempfile

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "doc_examples.py")
FENCE = "```"

TREE = [
    "$ ornavue-cli build/fixtures/app.exe",
    "Dependency tree",
    "APP.EXE  build/fixtures/app.exe",
    "|-- KERNEL32.DLL  [3] file not found",
    "|-- MSVCRT.DLL    [3] file not found",
    "|-- ALPHA.DLL     [1] found             build/fixtures/alpha.dll",
    "`-- BETA.DLL      [2] function missing  build/fixtures/beta.dll",
    "",
]


def example(lines, marker="<!-- example: it -->", fence="console"):
    return "\n".join(["Text before.", "", marker, FENCE + fence] + lines + [FENCE, "", "Text after.", ""])


# (what the case is, the document, extra options, whether the runner passes it)
CASES = [
    ("the tree as it prints, the rest elided", example(TREE + ["..."]), [], True),
    ("a module dropped from the tree without ...",
     example([line for line in TREE if "MSVCRT" not in line] + ["..."]), [], False),
    ("the output cut short without ...", example(TREE), [], False),
    ("a status changed", example([line.replace("[1] found", "[2] found") for line in TREE] + ["..."]), [], False),
    ("the exit status shown",
     example(["$ ornavue-cli --missing build/fixtures/app.exe > /dev/null; echo \"exit $?\"", "exit 1"]), [], True),
    ("a wrong exit status",
     example(["$ ornavue-cli --missing build/fixtures/app.exe > /dev/null; echo \"exit $?\"", "exit 0"]), [], False),
    ("paths as from a clone at /home/user/ornavue, HOME as /home/user",
     example(["$ realpath build/fixtures/app.exe; echo \"$HOME\"", "/home/user/ornavue/build/fixtures/app.exe",
              "/home/user"]), [], True),
    ("a command continued after a pipe",
     example(["$ ornavue-cli --missing build/fixtures/app.exe |", "      grep -c 'file not found'", "2"]), [], True),
    ("a file written for a later example",
     "<!-- file: sub/list.txt -->\n```\nbuild/fixtures/app.exe\n```\n\n"
     + example(["$ ornavue-cli --batch - < sub/list.txt | jq -r .file", "build/fixtures/app.exe"]), [], True),
    ("a command block without a marker", example(["$ true"], marker=""), [], False),
    ("a document's text fenced as md, not run", example(["$ false", "not run"], marker="", fence="md"), [], True),
    ("a link to a file that is not there", "See [the rest](no-such-file.md).\n", [], False),
    ("an example that needs Wine, passed over without --with-wine",
     example(["$ false", "anything"], marker="<!-- example: it needs=wine -->"), [], True),
    ("an example that cannot run here, shown as not run",
     example(["$ false", "anything"], marker="<!-- example: it not-run=builds-the-clone -->"), [], True),
    ("a need that is not known", example(["$ true"], marker="<!-- example: it needs=magic -->"), [], False),
]


def main():
    build = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="ornavue-doc-test.") as folder:
        for number, (what, text, options, passes) in enumerate(CASES):
            doc = os.path.join(folder, "case%d.md" % number)
            with open(doc, "w", encoding="utf-8") as out:
                out.write(text)
            run = subprocess.run([sys.executable, RUNNER, "--build", build, *options, doc],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            verdict = run.returncode == 0
            named = passes or doc in run.stdout
            if verdict == passes and run.returncode in (0, 1) and named:
                print("ok   %s: %s" % (what, "passed" if passes else "failed, as it must"))
            else:
                failures += 1
                print("FAIL %s: exit %d where %s was due\n%s" % (what, run.returncode, "0" if passes else "1",
                                                               run.stdout))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
