#!/bin/sh
# run.sh and test.sh as a user who is not root: a missing package is named,
# with the command to install it, and nothing is run.
set -eu
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy anyone can read: the clone itself may lie in a folder only root enters.
mkdir "$work/scripts"
cp "$root/scripts/common.sh" "$work/scripts/"
chmod -R a+rX "$work"
out=$work/out
cmd=". '$work/scripts/common.sh'; ensure_packages ornavue-no-such-package; echo REACHED"
if [ "$(id -u)" -eq 0 ]; then
    set +e
    (cd / && setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "$cmd") >"$out" 2>&1
    rc=$?
    set -e
else
    set +e
    bash -c "$cmd" >"$out" 2>&1
    rc=$?
    set -e
fi
cat "$out"
[ "$rc" -eq 1 ] || { echo "expected exit 1, got $rc" >&2; exit 1; }
grep -q "not installed" "$out"
grep -q "sudo apt-get install ornavue-no-such-package" "$out"
! grep -q REACHED "$out"
echo "the missing package was named"

# run.sh's Wine, which it installs only when it can: not as root, nothing is
# said or stopped: try_packages answers 1 (and run.sh says what that means).
cmd=". '$work/scripts/common.sh'; try_packages ornavue-no-such-package || echo NOT-INSTALLED"
if [ "$(id -u)" -eq 0 ]; then
    (cd / && setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "$cmd") >"$out" 2>&1
else
    bash -c "$cmd" >"$out" 2>&1
fi
cat "$out"
[ "$(cat "$out")" = NOT-INSTALLED ] || { echo "try_packages said more, or stopped" >&2; exit 1; }
echo "a package that cannot be installed was passed over"
