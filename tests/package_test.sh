#!/usr/bin/env bash
# The install and the Debian package as a user and a distribution get them:
# cmake --install into a staging folder, each file in its place, the
# installed ornavue-cli run once; the manual pages, the desktop entry, the
# metainfo and the MIME type checked by their own tools; then the .deb
# made by CPack, its control fields, an install into a scratch root and
# lintian's verdict.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in desktop-file-validate appstreamcli groff lexgrog man dpkg-deb dpkg-shlibdeps \
    update-mime-database cpack; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # check WHAT COMMAND...: runs it, says WHAT when it fails
    local what=$1
    shift
    if ! "$@" >"$work/out" 2>&1; then
        echo "FAIL: $what"
        sed 's/^/  /' "$work/out"
        fail=1
    fi
}

echo "== cmake --install into a staging folder"
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
root=$stage/usr
gui=0
[ -e "$build/app/ornavue" ] && gui=1
expected=(bin/ornavue-cli share/man/man1/ornavue-cli.1.gz
    share/bash-completion/completions/ornavue-cli share/zsh/vendor-completions/_ornavue-cli
    share/doc/ornavue/copyright share/doc/ornavue/changelog.gz)
[ $gui -eq 1 ] && expected+=(bin/ornavue share/man/man1/ornavue.1.gz share/applications/ornavue.desktop
    share/icons/hicolor/scalable/apps/ornavue.svg share/metainfo/io.github.ornavue.Ornavue.metainfo.xml
    share/mime/packages/ornavue.xml)
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || { echo "FAIL: $file is not installed"; fail=1; }
done

# The installed program, once: its version and a report of the sample.
check "the installed ornavue-cli --version" "$root/bin/ornavue-cli" --version
grep -q '^ornavue-cli ' "$work/out" || { echo "FAIL: --version said: $(cat "$work/out")"; fail=1; }
sample=$build/fixtures/app.exe
if [ -f "$sample" ]; then
    set +e
    "$root/bin/ornavue-cli" --missing "$sample" >"$work/report" 2>&1
    rc=$?
    set -e
    # The sample lacks one function: exit 1, and the function named.
    if [ $rc -ne 1 ] || ! grep -q BetaGone "$work/report"; then
        echo "FAIL: the installed ornavue-cli --missing app.exe: exit $rc"
        sed 's/^/  /' "$work/report"
        fail=1
    fi
fi

echo "== manual pages, completions, desktop entry, metainfo, MIME type"
for page in "$root"/share/man/man1/*.1.gz; do
    # -ww: every warning; groff says nothing of a clean page.
    zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>"$work/groff" || true
    if [ -s "$work/groff" ]; then
        echo "FAIL: groff warns on $(basename "$page")"
        sed 's/^/  /' "$work/groff"
        fail=1
    fi
    check "lexgrog $(basename "$page")" lexgrog "$page"
    check "man -l $(basename "$page")" env MANPAGER=cat MANWIDTH=80 man -l "$page"
done
check "bash -n on the bash completion" bash -n "$root/share/bash-completion/completions/ornavue-cli"
if command -v zsh >/dev/null; then
    check "zsh -n on the zsh completion" zsh -n "$root/share/zsh/vendor-completions/_ornavue-cli"
fi
if [ $gui -eq 1 ]; then
    check "desktop-file-validate" desktop-file-validate "$root/share/applications/ornavue.desktop"
    check "appstreamcli validate" appstreamcli validate --no-net \
        "$root/share/metainfo/io.github.ornavue.Ornavue.metainfo.xml"
    # The type a DLL gets once the system's database holds the package's file.
    mkdir -p "$work/mime/packages"
    cp /usr/share/mime/packages/freedesktop.org.xml "$root/share/mime/packages/ornavue.xml" \
        "$work/mime/packages/"
    check "update-mime-database" update-mime-database "$work/mime"
    grep -q ':application/x-msdownload:\*\.dll$' "$work/mime/globs2" ||
        { echo "FAIL: *.dll is not application/x-msdownload"; fail=1; }
    # Every type the desktop entry opens is one the system or the package defines.
    for type in $(sed -n 's/^MimeType=//p' "$root/share/applications/ornavue.desktop" | tr ';' ' '); do
        grep -q "^$type\$" "$work/mime/types" ||
            grep -q "^$type " "$work/mime/aliases" ||
            echo "note: $type is not in this system's MIME database (a newer one or libmagic names it)"
    done
fi

echo "== the Debian package"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack" 2>&1) ||
    { echo "FAIL: cpack"; cat "$work/cpack"; exit 1; }
deb=$(ls "$work"/deb/ornavue_*.deb)
dpkg-deb -I "$deb" >"$work/info"
depends=$(dpkg-deb -f "$deb" Depends)
# The shared libraries each program links, as dpkg-shlibdeps names their packages.
wanted=(libc6 libstdc++6 libsqlite3-0)
[ $gui -eq 1 ] && wanted+=(libqt6widgets6 libqt6core6)
for package in "${wanted[@]}"; do
    case ", $depends" in
        *", $package "* | *", $package,"* | *", $package") ;;
        *) echo "FAIL: Depends lacks $package: $depends"; fail=1 ;;
    esac
done
dpkg-deb -x "$deb" "$work/scratch"
for program in "$work"/scratch/usr/bin/*; do
    if readelf -S "$program" | grep -q -e '\.symtab' -e '\.debug_'; then
        echo "FAIL: $(basename "$program") is not stripped"
        fail=1
    fi
done
check "the packaged ornavue-cli --version" "$work/scratch/usr/bin/ornavue-cli" --version
if [ -f "$sample" ]; then
    set +e
    "$work/scratch/usr/bin/ornavue-cli" --json "$sample" >"$work/json" 2>&1
    rc=$?
    set -e
    [ $rc -eq 1 ] && grep -q '"BetaGone"' "$work/json" ||
        { echo "FAIL: the packaged ornavue-cli --json app.exe: exit $rc"; fail=1; }
fi
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
    if grep -q '^E: ' "$work/lintian"; then
        echo "FAIL: lintian finds errors"
        fail=1
    fi
    grep -v 'root privileges' "$work/lintian" || true
else
    echo "note: lintian is not installed: the package's check by it is left out"
fi
[ $fail -eq 0 ] && echo "the install and the package are as a user and Debian expect them"
exit $fail
