#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md and compares what they print
with what the documents show.

The convention, in a document:

    <!-- example: NAME -->     (or needs=wine, needs=dask: passed over without it)
    ```console
    $ ornavue-cli --missing build/fixtures/app.exe
    APP.EXE -> BETA.DLL  [2] function missing
    ...
    ```

A fenced block right after an example marker is run: each line that begins
with "$ " is a command (continued on the next lines while it ends with "|",
"\\", "&&" or "||", and to the end of a here-document it opens); the other
lines are what the commands print, standard output and standard error
together. A line that is "..." alone stands for any number of lines. A block
right after <!-- file: PATH --> is written to PATH in the scratch folder, for
a later example to use. <!-- example: NAME not-run=WHY --> shows an example
that cannot run here (one that builds the clone, say), said at each run.
Every block that holds a "$ " line must be an
example (but one fenced as ```md, the text of a document), so no example
goes unchecked.

The blocks of one document run in order in one scratch folder of their own
(in BUILD-DIR/doc-examples/),
with build/cli (a link to the build's) and the system's folders on PATH, a
copy of build/fixtures,
HOME an empty folder. Paths are shown as from a clone at /home/user/ornavue,
HOME as /home/user, and the installed Wine's module folders as Debian's.

  doc_examples.py --build BUILD-DIR [--with-wine] [--keep] DOCUMENT...
Without --with-wine the blocks that need Wine are passed over; with it every
block runs, and the run is skipped (exit 77) when Wine's modules are not
installed. Exit 0 when every example shows what it prints, 1 otherwise.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!--\s*(example|file):\s*(\S+)((?:\s+[\w-]+=\S+)*)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(`{3,})")
HEREDOC = re.compile(r"<<-?\s*'?\"?(\w+)'?\"?")
CONTINUED = ("|", "\\", "&&", "||")

# Where the examples say Wine's modules are (Debian's folders), and where the
# installed Wine may hold them instead.
WINE_FOLDERS = {
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows": ["/usr/lib/wine/x86_64-windows"],
    "/usr/lib/i386-linux-gnu/wine/i386-windows": ["/usr/lib/wine/i386-windows"],
}
# The system's own folders, as a user's shell has them (no virtual environment
# or other interpreter before the system's).
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
SHOWN_CLONE = "/home/user/ornavue"
SHOWN_HOME = "/home/user"


class Block:
    def __init__(self, doc, line, kind, name, options, text):
        self.doc, self.line, self.kind, self.name = doc, line, kind, name
        self.options, self.text = options, text

    def where(self):
        return "%s:%d (%s)" % (self.doc, self.line, self.name)


def parse(path):
    """The marked blocks of a document, and the problems of its layout."""
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks, problems = [], []
    marker = None
    i = 0
    while i < len(lines):
        line = lines[i]
        found = MARKER.match(line)
        if found:
            options = dict(o.split("=", 1) for o in found.group(3).split())
            marker = (i + 1, found.group(1), found.group(2), options)
            i += 1
            continue
        fence = FENCE.match(line)
        if fence:
            start = i
            body = []
            i += 1
            closing = re.compile(r"^\s*" + fence.group(2) + r"`*\s*$")
            while i < len(lines) and not closing.match(lines[i]):
                body.append(lines[i][len(fence.group(1)):])
                i += 1
            if i == len(lines):
                problems.append("%s:%d: a fenced block that is not closed" % (path, start + 1))
            if marker:
                blocks.append(Block(path, start + 1, marker[1], marker[2], marker[3], body))
            elif any(b.startswith("$ ") for b in body) and line.strip().strip("`") not in ("md", "markdown"):
                problems.append("%s:%d: a block of commands with no <!-- example: NAME --> before it"
                                % (path, start + 1))
            marker = None
            i += 1
            continue
        if marker and line.strip():
            problems.append("%s:%d: the marker is not followed by a fenced block" % (path, marker[0]))
            marker = None
        i += 1
    if marker:
        problems.append("%s:%d: the marker is not followed by a fenced block" % (path, marker[0]))
    return blocks, problems


def split_example(text):
    """The commands of an example block and the lines it shows them print."""
    commands, expected = [], []
    i = 0
    while i < len(text):
        line = text[i]
        if not line.startswith("$ "):
            expected.append(line)
            i += 1
            continue
        command = [line[2:]]
        i += 1
        while True:
            heredoc = HEREDOC.search(command[-1])
            if heredoc and not command[-1].lstrip().startswith("#"):
                end = heredoc.group(1)
                while i < len(text) and text[i] != end:
                    command.append(text[i])
                    i += 1
                if i < len(text):
                    command.append(text[i])
                    i += 1
            if command[-1].rstrip().endswith(CONTINUED) and i < len(text):
                command.append(text[i])
                i += 1
                continue
            break
        commands.append("\n".join(command))
    return commands, expected


def matches(expected, actual):
    """Whether the lines printed are the lines shown, "..." standing for any."""
    expected = [e.rstrip() for e in expected]
    actual = [a.rstrip() for a in actual]
    # The earliest place in actual each prefix of expected can end at.
    reach = {0}
    for e in expected:
        nxt = set()
        for at in reach:
            if e == "...":
                nxt.update(range(at, len(actual) + 1))
            elif at < len(actual) and actual[at] == e:
                nxt.add(at + 1)
        reach = nxt
        if not reach:
            return False
    return len(actual) in reach


def links(path):
    """Relative links of a document whose target is not there."""
    text = open(path, encoding="utf-8").read()
    missing = []
    for target in re.findall(r"\]\(([^)\s#]+)(?:#[^)]*)?\)", text):
        if re.match(r"^[a-z]+:", target):
            continue
        if not os.path.exists(os.path.join(os.path.dirname(path), target)):
            missing.append("%s: a link to %s, which is not there" % (path, target))
    return missing


def dask_installed():
    return subprocess.run(["python3", "-c", "import dask.bag"], env=dict(os.environ, PATH=SYSTEM_PATH),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


# What an example may need besides the build and the packages ./test.sh
# installs for every run; an example whose need is not met is passed over.
NEEDS = {"wine": lambda: wine_installed(), "dask": dask_installed,
         "wimtools": lambda: shutil.which("wimcapture", path=SYSTEM_PATH) is not None}


def wine_installed():
    return all(os.path.isdir(f) or any(os.path.isdir(o) for o in others)
               for f, others in WINE_FOLDERS.items())


class Scratch:
    def __init__(self, build, keep):
        # Inside the build folder, not a temporary file system: an example may
        # hard-link system files (cp -al), which needs the file system they are on.
        self.build = os.path.realpath(build)
        scratches = os.path.join(self.build, "doc-examples")
        os.makedirs(scratches, exist_ok=True)
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="scratch.", dir=scratches))
        self.keep = keep
        os.makedirs(os.path.join(self.root, "build"))
        os.symlink(os.path.join(self.build, "cli"), os.path.join(self.root, "build", "cli"))
        shutil.copytree(os.path.join(self.build, "fixtures"), os.path.join(self.root, "build", "fixtures"),
                        symlinks=True)
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        os.makedirs(self.home)
        os.makedirs(self.tmp)

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WINEPREFIX", "WINEDLLOVERRIDES", "DISPLAY", "WAYLAND_DISPLAY", "NO_COLOR",
                            "COLUMNS", "Path", "CDPATH")}
        env.update(PATH=os.path.join(self.root, "build", "cli") + os.pathsep + SYSTEM_PATH,
                   HOME=self.home, TMPDIR=self.tmp, LC_ALL="C.UTF-8", TZ="UTC")
        return env

    def normalise(self, text):
        # Longest first: HOME and the build lie inside the scratch folder.
        for real, shown in sorted([(self.home, SHOWN_HOME), (self.tmp, "/tmp"),
                                   (os.path.join(self.root, "build"), SHOWN_CLONE + "/build"),
                                   (self.build, SHOWN_CLONE + "/build"), (self.root, SHOWN_CLONE)],
                                  key=lambda p: -len(p[0])):
            text = text.replace(real, shown)
        for shown, others in WINE_FOLDERS.items():
            for other in others:
                if not os.path.isdir(shown) and os.path.isdir(other):
                    text = text.replace(other, shown)
        return text

    def close(self):
        if self.keep:
            print("kept %s" % self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def run_document(path, blocks, args):
    failures, ran, passed_over = 0, 0, 0
    scratch = None
    try:
        for block in blocks:
            if "not-run" in block.options:
                print("not run %s: %s" % (block.where(), block.options["not-run"].replace("-", " ")))
                passed_over += 1
                continue
            needs = [n for n in block.options.get("needs", "").split(",") if n]
            unknown = [n for n in needs if n not in NEEDS]
            if unknown:
                print("FAIL %s: needs=%s is not known (%s are)" % (block.where(), ",".join(unknown),
                                                                    ", ".join(sorted(NEEDS))))
                failures += 1
                continue
            if "wine" in needs and not args.with_wine:
                passed_over += 1
                continue
            lacking = [n for n in needs if n != "wine" and not NEEDS[n]()]
            if lacking:
                print("skipped %s: needs %s, which is not installed" % (block.where(), ", ".join(lacking)))
                passed_over += 1
                continue
            if scratch is None:
                scratch = Scratch(args.build, args.keep)
            if block.kind == "file":
                target = os.path.join(scratch.root, block.name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "w", encoding="utf-8") as out:
                    out.write("\n".join(block.text).rstrip("\n") + "\n")
                continue
            commands, expected = split_example(block.text)
            if not commands:
                print("FAIL %s: an example without a command" % block.where())
                failures += 1
                continue
            script = "\n".join(commands) + "\n"
            try:
                run = subprocess.run(["bash", "-c", script], cwd=scratch.root, env=scratch.env(),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     timeout=int(block.options.get("timeout", "300")))
                printed = scratch.normalise(run.stdout.decode("utf-8", "replace"))
            except subprocess.TimeoutExpired:
                printed = "(the example did not finish in time)\n"
            actual = printed.split("\n")
            if actual and actual[-1] == "":
                actual.pop()
            ran += 1
            if matches(expected, actual):
                print("ok   %s" % block.where())
            else:
                failures += 1
                print("FAIL %s: it printed\n%s\n---- where the document shows\n%s\n----"
                      % (block.where(), "\n".join(actual), "\n".join(expected)))
    finally:
        if scratch:
            scratch.close()
    return failures, ran, passed_over


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--with-wine", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    if args.with_wine and not wine_installed():
        print("skipped: Wine's PE modules are not installed")
        return 77
    failures, ran, passed_over = 0, 0, 0
    for path in args.documents:
        blocks, problems = parse(path)
        problems += links(path)
        for problem in problems:
            print("FAIL " + problem)
        failures += len(problems)
        f, r, p = run_document(path, blocks, args)
        failures, ran, passed_over = failures + f, ran + r, passed_over + p
    print("%d examples run, %d failed%s" % (ran, failures,
                                           ", %d passed over (not run, or what they need is missing)" % passed_over if passed_over else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
