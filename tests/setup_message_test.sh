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

# run.sh as root with Wine missing: before anything is installed, one line
# says what (about 1.2 GB, the i386 architecture when it is not there yet) and
# why. id, dpkg, dpkg-query and apt-get are stood in for: nothing is installed.
for foreign in "" i386; do
    cmd=". '$work/scripts/common.sh'
id() { echo 0; }
dpkg-query() { return 1; }
dpkg() { if [ \"\$1\" = --print-foreign-architectures ]; then [ -z '$foreign' ] || echo '$foreign'; else echo \"DPKG \$*\"; fi; }
apt-get() { echo \"APT \$*\"; }
try_wine && echo INSTALLED"
    bash -c "$cmd" >"$out" 2>&1
    cat "$out"
    first=$(head -n 1 "$out")
    case $first in
        "Installing Wine (about 1.2 GB"*") so that the sample's system DLLs, such as KERNEL32.DLL, are found among its modules as on Windows: wine wine64 wine32:i386") ;;
        *) echo "not said first, in one line: $first" >&2; exit 1 ;;
    esac
    if [ -z "$foreign" ]; then
        case $first in *"the i386 architecture"*) ;; *) echo "the i386 architecture not said" >&2; exit 1 ;; esac
        [ "$(sed -n 2p "$out")" = "DPKG --add-architecture i386" ] || { echo "i386 not added next" >&2; exit 1; }
    else
        case $first in *"i386 architecture"*) echo "an architecture there already said" >&2; exit 1 ;; esac
        ! grep -q "^DPKG" "$out" || { echo "i386 added again" >&2; exit 1; }
    fi
    [ "$(tail -n 1 "$out")" = INSTALLED ] || { echo "try_wine did not install" >&2; exit 1; }
    [ "$(grep -c '^Installing' "$out")" -eq 1 ] || { echo "more than one line said" >&2; exit 1; }
done
echo "what Wine's installation takes was said first"
