#!/usr/bin/env bash
# The loader as the reference: small programs cross-built with both MinGW
# toolchains, each run under Wine with WINEDEBUG=+loaddll, and Ornavue's
# verdict on each (which file is loaded, or that none is; which functions
# are missing; whether the program starts) compared with the loader's.
#   tests/wine_loader_test.sh BUILD-DIR
# Uses (and makes once, headless) the Wine prefix BUILD-DIR/wine-prefix.
# Exit 0 when every case agrees, 1 when any does not, 77 (skipped) without Wine.
set -uo pipefail

build=$(cd "$1" && pwd)
cli=$build/cli/ornavue-cli
for tool in wine wineboot wineserver i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/ornavue-wine.XXXXXX)
export WINEPREFIX=$build/wine-prefix
export WINEARCH=win64
# No Mono or Gecko installer, no window.
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=
cleanup() {
    wineserver -k >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== making the Wine prefix $WINEPREFIX"
    WINEDEBUG=-all timeout 300 wineboot -i >/dev/null 2>&1
    timeout 120 wineserver -w
fi
# One server for every run: Wine's own services start once.
(setsid wineserver -p 60 </dev/null >/dev/null 2>&1 &)
unset WINEDLLOVERRIDES

failures=0
pass() { echo "ok   $*"; }
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# wine_run EXE [ENV=VALUE...]: runs EXE under Wine; $wine_out holds the
# lines of its main thread (its load-time loads and errors), $wine_rc its
# exit status.
wine_run() {
    local exe=$1
    shift
    local out
    # Into a file, not a pipe: Wine's services outlive the program with it open.
    (cd "$(dirname "$exe")" && env "$@" WINEDEBUG=+loaddll,warn+module timeout 60 wine "$(basename "$exe")" </dev/null >"$work/wine.out" 2>&1)
    wine_rc=$?
    out=$(cat "$work/wine.out")
    local tid
    tid=$(grep -m1 -F "\\$(basename "$exe")\" at" <<<"$out" | cut -d: -f1)
    wine_out=$(printf '%s\n' "$out" | grep -E "^${tid:-none}:|^wine: ")
}

# unix_path 'Z:\\a\\b' -> /a/b; 'C:\\x' -> the prefix's drive_c/x
unix_path() {
    local p=${1//\\\\/\/}
    p=${p//\\/\/}
    case $p in
        [Zz]:*) echo "${p:2}" ;;
        # A 32-bit program sees the prefix's syswow64 as its system32.
        [Cc]:/windows/system32/* | [Cc]:/windows/system32)
            [ "${arch:-}" = i686 ] && echo "$WINEPREFIX/drive_c/windows/syswow64${p:19}" ||
                echo "$WINEPREFIX/drive_c${p:2}" ;;
        [Cc]:*) echo "$WINEPREFIX/drive_c${p:2}" ;;
        *) echo "$p" ;;
    esac
}

# wine_verdict DLL: "native PATH", "builtin" or "missing", as the loader did it.
wine_verdict() {
    local dll=$1 line
    line=$(grep -i -m1 "Loaded L\".*\\\\$dll\" at" <<<"$wine_out")
    if [ -n "$line" ]; then
        if [[ $line == *": builtin" ]]; then echo builtin; return; fi
        local p=${line#*L\"}
        p=${p%%\" at*}
        echo "native $(realpath -m "$(unix_path "$p")")"
        return
    fi
    echo missing
}

# ornavue_verdict EXE DLL [CLI-OPTION...]: the same, as Ornavue's --list says it.
ornavue_verdict() {
    local exe=$1 dll=$2
    shift 2
    local line
    line=$(cd "$(dirname "$exe")" && "$cli" --list "$@" "$exe" 2>/dev/null | grep -i -m1 "^$dll\( \|$\)")
    case $line in
        *"=> not found"* | "") echo missing ;;
        *) local p=${line#*=> }
           p=${p%%  (*}
           if grep -q "Wine builtin DLL" "$p" 2>/dev/null; then echo builtin; else echo "native $(realpath -m "$p")"; fi ;;
    esac
}

# check NAME EXE DLL WINE-ENV CLI-OPTIONS: the loader and Ornavue agree on DLL.
check() {
    local name=$1 exe=$2 dll=$3 env=$4 opts=$5
    # shellcheck disable=SC2086
    wine_run "$exe" $env
    local w o
    w=$(wine_verdict "$dll")
    # shellcheck disable=SC2086
    o=$([ -z "$env" ] || export $env; ornavue_verdict "$exe" "$dll" --wine $opts)
    if [ "$w" = "$o" ]; then pass "$name: $dll $w"; else fail "$name: $dll: Wine $w, Ornavue $o"; fi
}

# check_start NAME EXE CLI-OPTIONS: the loader starts the program exactly
# when Ornavue finds nothing missing at start (a module, or a forwarder's
# target). Wine starts a program that lacks a function and stops at the call;
# Windows refuses to start it, and Ornavue follows Windows there (check_functions).
check_start() {
    local name=$1 exe=$2 opts=$3
    wine_run "$exe"
    local w=starts o=starts
    grep -q "status c0000135\|status c000007b" <<<"$wine_out" && w="does not start"
    # shellcheck disable=SC2086
    (cd "$(dirname "$exe")" && "$cli" --missing --wine $opts "$exe" >/dev/null 2>&1) || o="does not start"
    if [ "$w" = "$o" ]; then pass "$name: $w"; else fail "$name: Wine: $w, Ornavue: $o"; fi
}

# check_functions NAME EXE FUNC...: the functions the loader cannot bind
# ("No implementation", or a forwarder's missing target) are those Ornavue
# marks missing.
check_functions() {
    local name=$1 exe=$2
    shift 2
    wine_run "$exe"
    local f missing
    missing=$(cd "$(dirname "$exe")" && "$cli" --missing --wine "$exe" 2>/dev/null)
    for f in "$@"; do
        if ! grep -q "No implementation for .*\.$f imported" <<<"$wine_out"; then
            fail "$name: Wine binds $f"
        elif ! grep -q "^    $f\$" <<<"$missing"; then
            fail "$name: Ornavue does not mark $f missing"
        else
            pass "$name: $f missing for both"
        fi
    done
}

src=$work/src
mkdir -p "$src"
cat >"$src/dll.c" <<'EOF'
__declspec(dllexport) int OrnaValue(void) { return 42; }
__declspec(dllexport) int OrnaOther(void) { return 7; }
EOF
cat >"$src/app.c" <<'EOF'
__declspec(dllimport) int OrnaValue(void);
int main(void) { return OrnaValue() == 42 ? 0 : 3; }
EOF
# Imports a function the DLL lacks, and one by an ordinal it lacks; main
# never calls them, so Wine starts the program.
cat >"$src/lacks.def" <<'EOF'
LIBRARY lacks.dll
EXPORTS
OrnaValue
OrnaGone
OrnaByOrdinal @77 NONAME
EOF
cat >"$src/lacks.c" <<'EOF'
__declspec(dllimport) int OrnaValue(void);
__declspec(dllimport) int OrnaGone(void);
__declspec(dllimport) int OrnaByOrdinal(void);
int never(void) { return OrnaGone() + OrnaByOrdinal(); }
int main(void) { return OrnaValue() == 42 ? 0 : 3; }
EOF
# fwd.dll forwards OrnaFwd to a function lacks.dll does not have.
cat >"$src/fwd.def" <<'EOF'
LIBRARY fwd.dll
EXPORTS
OrnaFwd = lacks.OrnaNowhere
EOF
cat >"$src/fwdapp.c" <<'EOF'
__declspec(dllimport) int OrnaFwd(void);
int never(void) { return OrnaFwd(); }
int main(void) { return 0; }
EOF
apiset_app() {  # apiset_app CC DLLTOOL NAME OUT: a program importing Sleep from NAME
    # Sleep is stdcall: Sleep@4 on x86, imported as "Sleep" (--kill-at).
    local sym=Sleep
    [[ $1 == i686-* ]] && sym=Sleep@4
    printf 'LIBRARY %s.dll\nEXPORTS\n%s\n' "$3" "$sym" >"$work/$3.def"
    "$2" -k -d "$work/$3.def" -l "$work/lib$3.a"
    printf '__declspec(dllimport) void __stdcall Sleep(unsigned);\nint main(void) { Sleep(0); return 0; }\n' >"$work/sleep.c"
    "$1" -o "$4" "$work/sleep.c" "$work/lib$3.a"
}

for arch in i686 x86_64; do
    cc=$arch-w64-mingw32-gcc
    dlltool=$arch-w64-mingw32-dlltool
    other=$([ $arch = i686 ] && echo x86_64 || echo i686)
    system=$([ $arch = i686 ] && echo syswow64 || echo system32)
    d=$work/$arch
    mkdir -p "$d"/{wrong,later,order,windows,builtin,api,func,fwd}
    echo "== $arch"

    # 1. A DLL of the wrong architecture in the program's folder is passed
    #    over; the one on the search path (WINEPATH, "Path") is loaded.
    $cc -shared -o "$d/later/ornaw.dll" "$src/dll.c"
    $other-w64-mingw32-gcc -shared -o "$d/wrong/ornaw.dll" "$src/dll.c"
    $cc -o "$d/wrong/app.exe" "$src/app.c" "$d/later/ornaw.dll"
    check "wrong architecture beside the program" "$d/wrong/app.exe" ornaw.dll \
        "WINEPATH=Z:${d//\//\\}\\later Path=$d/later" ""
    check "wrong architecture only" "$d/wrong/app.exe" ornaw.dll "" ""
    check_start "wrong architecture only" "$d/wrong/app.exe" ""

    # 2. The search order of a Windows system: the system folder before the
    #    current directory; C:\windows is searched too.
    $cc -shared -o "$d/order/ornas.dll" "$src/dll.c"
    $cc -o "$d/order/app.exe" "$src/app.c" "$d/order/ornas.dll"
    mkdir -p "$d/order/cwd" "$d/order/prog"
    mv "$d/order/app.exe" "$d/order/prog/"
    cp "$d/order/ornas.dll" "$d/order/cwd/"
    cp "$d/order/ornas.dll" "$WINEPREFIX/drive_c/windows/$system/ornas.dll"
    # Wine's current directory is the program's: the case runs from cwd.
    (
        cd "$d/order/cwd"
        WINEDEBUG=+loaddll timeout 60 wine "$d/order/prog/app.exe" </dev/null >"$work/wine.out" 2>&1
        out=$(cat "$work/wine.out")
        line=$(grep -i -m1 'ornas.dll" at' <<<"$out")
        o=$("$cli" --list --wine "$d/order/prog/app.exe" 2>/dev/null | grep -i '^ornas.dll')
        # A 32-bit program sees syswow64 as system32.
        if grep -qi 'system32.\{1,2\}ornas.dll' <<<"$line" && [[ $o == *"/$system/ornas.dll"* ]]; then
            echo "ok   system folder before the current directory"
        else
            echo "FAIL system folder before the current directory: Wine $line; Ornavue $o"
            exit 1
        fi
    ) || failures=$((failures + 1))
    rm -f "$WINEPREFIX/drive_c/windows/$system/ornas.dll"
    $cc -shared -o "$d/windows/ornaq.dll" "$src/dll.c"
    $cc -o "$d/windows/app.exe" "$src/app.c" "$d/windows/ornaq.dll"
    mv "$d/windows/ornaq.dll" "$WINEPREFIX/drive_c/windows/ornaq.dll"
    check "only in C:\\windows" "$d/windows/app.exe" ornaq.dll "" ""
    rm -f "$WINEPREFIX/drive_c/windows/ornaq.dll"
    # C:\windows\system, and a folder of the prefix's own PATH (its
    # system32\wbem, which a 32-bit program sees in syswow64).
    for place in "system:ornav" "$system/wbem:ornap"; do
        folder=${place%%:*}
        dll=${place##*:}.dll
        mkdir -p "$d/$dll"
        $cc -shared -o "$d/$dll/$dll" "$src/dll.c"
        $cc -o "$d/$dll/app.exe" "$src/app.c" "$d/$dll/$dll"
        mv "$d/$dll/$dll" "$WINEPREFIX/drive_c/windows/$folder/$dll"
        check "only in C:\\windows\\$folder" "$d/$dll/app.exe" "$dll" "" ""
        rm -f "$WINEPREFIX/drive_c/windows/$folder/$dll"
    done

    # 3. A DLL Wine ships as a builtin, in the program's folder: the builtin
    #    is loaded unless an override puts native first.
    $cc -shared -o "$d/builtin/dciman32.dll" "$src/dll.c"
    $cc -o "$d/builtin/app.exe" "$src/app.c" "$d/builtin/dciman32.dll"
    check "builtin name beside the program" "$d/builtin/app.exe" dciman32.dll "" ""
    check "builtin name, native override" "$d/builtin/app.exe" dciman32.dll "WINEDLLOVERRIDES=dciman32=n,b" ""

    # 4. API sets through the schema: known, a later minor version, unknown,
    #    without a host, and one with a file of its name beside the program.
    for name in api-ms-win-core-synch-l1-2-0 api-ms-win-core-synch-l1-2-9 api-ms-win-core-synch-l1-3-0 \
        api-ms-win-core-bogus-l1-1-0 api-ms-win-deprecated-apis-legacy-l1-1-0; do
        apiset_app "$cc" "$dlltool" "$name" "$d/api/$name.exe"
        check_start "API set $name" "$d/api/$name.exe" ""
    done
    mkdir -p "$d/api/file"
    apiset_app "$cc" "$dlltool" api-ms-win-core-synch-l1-2-0 "$d/api/file/app.exe"
    $cc -shared -o "$d/api/file/api-ms-win-core-synch-l1-2-0.dll" "$src/dll.c"
    wine_run "$d/api/file/app.exe"
    o=$(cd "$d/api/file" && "$cli" --list --wine app.exe 2>/dev/null | grep -i '^api-ms-win-core-synch')
    if ! grep -qi 'api-ms-win-core-synch-l1-2-0.dll" at' <<<"$wine_out" && [[ $o == *"kernelbase.dll =>"* ]]; then
        pass "API set with a file of its name beside the program: the host, not the file"
    else
        fail "API set with a file beside the program: Wine $(printf '%s' "$wine_out" | grep -i synch), Ornavue $o"
    fi

    # 5. A missing function and a missing ordinal; a forwarder to a missing function.
    $cc -shared -o "$d/func/lacks.dll" "$src/dll.c"
    $dlltool -d "$src/lacks.def" -l "$d/func/liblacks.a" -D lacks.dll
    $cc -o "$d/func/app.exe" "$src/lacks.c" "$d/func/liblacks.a"
    check_functions "missing function" "$d/func/app.exe" OrnaGone
    wine_run "$d/func/app.exe"
    missing=$(cd "$d/func" && "$cli" --missing --wine app.exe 2>/dev/null)
    if grep -q "No implementation for lacks.dll.77 " <<<"$wine_out" &&
        grep -q "ordinal 77" <<<"$missing"; then
        pass "missing ordinal 77 for both"
    else
        fail "missing ordinal: Wine $(printf '%s' "$wine_out" | grep -i implementation)"
    fi
    cp "$d/func/lacks.dll" "$d/fwd/"
    $cc -shared -o "$d/fwd/fwd.dll" "$src/dll.c" "$src/fwd.def"
    $dlltool -d "$src/fwd.def" -l "$d/fwd/libfwd.a" -D fwd.dll
    $cc -o "$d/fwd/app.exe" "$src/fwdapp.c" "$d/fwd/libfwd.a"
    wine_run "$d/fwd/app.exe"
    one=$(cd "$d/fwd" && "$cli" --wine app.exe 2>/dev/null)
    one_rc=$?
    missing=$(cd "$d/fwd" && "$cli" --missing --wine app.exe 2>/dev/null)
    if grep -q "function not found for forward 'lacks.OrnaNowhere'" <<<"$wine_out" &&
        grep -q "OrnaFwd .*FORWARDED TO A MISSING FUNCTION" <<<"$one" && [ $one_rc -eq 1 ] &&
        grep -q "OrnaNowhere" <<<"$missing"; then
        pass "forwarder to a missing function, one level and graph"
    else
        fail "forwarder to a missing function (one level exit $one_rc)"
    fi
done

# 6a. An override "b" for a DLL Wine has no builtin of: the builtin or
#     nothing, whatever the program's folder holds. And a program given by a
#     bare name, run in its folder: that folder is searched first, before the
#     prefix's system folder (Wine is always given the program's folder).
echo "== an override to a builtin Wine lacks; a program given without a folder"
for arch in i686 x86_64; do
    cc=$arch-w64-mingw32-gcc
    system=$([ $arch = i686 ] && echo syswow64 || echo system32)
    d=$work/$arch/more
    mkdir -p "$d"/{override,bare}
    $cc -shared -o "$d/override/ornab.dll" "$src/dll.c"
    $cc -o "$d/override/app.exe" "$src/app.c" "$d/override/ornab.dll"
    check "$arch override b without a builtin" "$d/override/app.exe" ornab.dll "WINEDLLOVERRIDES=ornab=b" ""
    check "$arch override b,n without a builtin" "$d/override/app.exe" ornab.dll "WINEDLLOVERRIDES=ornab=b,n" ""

    $cc -shared -o "$d/bare/ornac.dll" "$src/dll.c"
    $cc -o "$d/bare/app.exe" "$src/app.c" "$d/bare/ornac.dll"
    cp "$d/bare/ornac.dll" "$WINEPREFIX/drive_c/windows/$system/ornac.dll"
    wine_run "$d/bare/app.exe"
    w=$(wine_verdict ornac.dll)
    line=$(cd "$d/bare" && "$cli" --list --wine app.exe 2>/dev/null | grep -i -m1 '^ornac.dll ')
    p=${line#*=> }
    o="native $(cd "$d/bare" && realpath -m "${p%%  (*}")"
    if [ "$w" = "$o" ] && [ "$w" = "native $d/bare/ornac.dll" ]; then
        pass "$arch a program given without a folder: its folder first"
    else
        fail "$arch a program given without a folder: Wine $w, Ornavue $o"
    fi
    rm -f "$WINEPREFIX/drive_c/windows/$system/ornac.dll"
done

# 6b. A .NET program in a prefix without Wine Mono: Wine cannot start it.
managed=$build/fixtures/managed/managedapp.exe
if [ -f "$managed" ]; then
    echo "== a .NET program without Wine Mono"
    d=$work/managed
    mkdir -p "$d"
    cp "$build"/fixtures/managed/* "$d/"
    wine_run "$d/managedapp.exe"
    ours=$(cd "$d" && "$cli" --missing --wine managedapp.exe 2>/dev/null)
    ours_rc=$?
    if [ "$wine_rc" -ne 0 ] && grep -q "Wine Mono is not installed" "$work/wine.out" &&
        [ $ours_rc -eq 1 ] && grep -q '^MANAGEDAPP.EXE -> .NET run time  \[3\]' <<<"$ours"; then
        pass "a .NET program without Wine Mono does not start, for both"
    else
        fail "a .NET program without Wine Mono: Wine exit $wine_rc, Ornavue exit $ours_rc: $ours"
    fi
fi

# 6. A profile of the prefix's Windows folder (--against) finds a DLL where
#    the loader does: one only in the system folder there, one beside the
#    program beside it, and the system folder before the current directory.
#    (Debian's Wine does not honour a KnownDLLs entry of its registry for a
#    native DLL beside the program, so that rule of Windows is checked by
#    the tests of generated systems, not here.)
echo "== a system profile"
d=$work/profile
mkdir -p "$d"/{sys,both,cwd,prog}
cc=x86_64-w64-mingw32-gcc
$cc -shared -o "$d/ornat.dll" "$src/dll.c"
$cc -o "$d/sys/app.exe" "$src/app.c" "$d/ornat.dll"
cp "$d/sys/app.exe" "$d/both/"
cp "$d/sys/app.exe" "$d/prog/"
cp "$d/ornat.dll" "$d/both/"
cp "$d/ornat.dll" "$d/cwd/"
cp "$d/ornat.dll" "$WINEPREFIX/drive_c/windows/system32/ornat.dll"
"$cli" --index "$d/p.db" --system "$WINEPREFIX/drive_c/windows" >/dev/null 2>&1 ||
    fail "a profile of the prefix's Windows folder"
# profile_verdict EXE DLL: "native PATH" as --against says it (a module of
# the profile stands for its file in the prefix's system32), or "missing".
profile_verdict() {
    local line p
    line=$("$cli" --list --against "$d/p.db" "$1" 2>/dev/null | grep -i -m1 "^$2 ")
    p=${line#*=> }
    p=${p%%  (*}
    case $line in
        "" | *"=> not found"*) echo missing ;;
        *"=> p.db:System32\\"*) echo "native $(realpath -m "$WINEPREFIX/drive_c/windows/system32/${p#*\\}")" ;;
        *) echo "native $(realpath -m "$p")" ;;
    esac
}
for place in sys both; do
    wine_run "$d/$place/app.exe"
    w=$(wine_verdict ornat.dll)
    o=$(cd "$d/$place" && profile_verdict "$d/$place/app.exe" ornat.dll)
    if [ "$w" = "$o" ]; then pass "profile, $place: ornat.dll $w"; else fail "profile, $place: Wine $w, Ornavue $o"; fi
done
# Run from another folder holding a copy: the system folder comes first.
(cd "$d/cwd" && WINEDEBUG=+loaddll timeout 60 wine "$d/prog/app.exe" </dev/null >"$work/wine.out" 2>&1)
line=$(grep -i -m1 'ornat.dll" at' "$work/wine.out")
o=$(cd "$d/cwd" && profile_verdict "$d/prog/app.exe" ornat.dll)
if grep -qi 'system32.\{1,2\}ornat.dll' <<<"$line" && [[ $o == *"/system32/ornat.dll" ]]; then
    pass "profile: the system folder before the current directory"
else
    fail "profile: the system folder before the current directory: Wine $line; Ornavue $o"
fi
rm -f "$WINEPREFIX/drive_c/windows/system32/ornat.dll"

# 7. Both thread models, zlib and a DLL of the program's own: --mingw picks
#    the model, --ship --copy-to gathers the DLLs, and the copy runs in a
#    fresh prefix.
cat >"$src/own.c" <<'EOF'
__declspec(dllexport) int own_twice(int x) { return 2 * x; }
EOF
cat >"$src/threads.cpp" <<'EOF'
#include <thread>
#include <zlib.h>
extern "C" __declspec(dllimport) int own_twice(int);
int main() {
    int v = 0;
    std::thread t([&] { v = own_twice(21); });
    t.join();
    return v == 42 && zlibVersion()[0] == '1' ? 0 : 3;
}
EOF
cat >"$src/plain.cpp" <<'EOF'
#include <string>
#include <zlib.h>
extern "C" extern "C" __declspec(dllimport) int own_twice(int);
int main() { std::string s(3, 'x'); return own_twice(21) == 42 && s.size() == 3 && zlibVersion()[0] == '1' ? 0 : 3; }
EOF
cat >"$src/cprog.c" <<'EOF'
#include <stdio.h>
int main(void) { printf("plain\n"); return 0; }
EOF
# Imports user32 (which Wine builds with zlib1.dll), without a window.
cat >"$src/gui.c" <<'EOF'
#include <windows.h>
int main(void) { return GetSystemMetrics(SM_CXSCREEN) < 0 ? 3 : 0; }
EOF
fresh=$work/fresh-prefix
WINEPREFIX=$fresh WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all timeout 300 wineboot -i >/dev/null 2>&1
# ship_run D NAME OPTIONS: ships D/NAME.exe into a new D/out with OPTIONS
# --ship --copy-to; $list, $rc: what it said; $run: the copy's exit status
# in the fresh prefix.
ship_run() {
    local d=$1 name=$2 opts=$3
    rm -rf "$d/out"
    mkdir -p "$d/out"
    # shellcheck disable=SC2086
    list=$("$cli" $opts --ship --copy-to "$d/out" "$d/$name.exe" 2>&1)
    rc=$?
    cp "$d/$name.exe" "$d/out/"
    (cd "$d/out" && WINEPREFIX=$fresh WINEDEBUG=-all timeout 60 wine "$name.exe" </dev/null >"$work/wine.out" 2>&1)
    run=$?
}
# Without a Windows system searched, the system DLLs are not found (exit
# 1); nothing else may be missing.
only_system_missing() {
    ! grep -v -i -E '^(copied|unchanged) |^missing (kernel32|msvcrt|user32)\.dll$' <<<"$1" | grep -q .
}
for arch in i686 x86_64; do
    for program in threads:posix plain:win32; do
        name=${program%%:*}
        model=${program##*:}
        d=$work/ship-$arch-$name
        mkdir -p "$d"
        $arch-w64-mingw32-gcc -shared -o "$d/own.dll" "$src/own.c"
        if ! $arch-w64-mingw32-g++-$model -O1 -o "$d/$name.exe" "$src/$name.cpp" "$d/own.dll" -lz; then
            fail "$arch $name: the $model toolchain does not build it"
            continue
        fi
        for opts in "--mingw --wine" "--mingw"; do
            ship_run "$d" "$name" "$opts"
            shipped=$([ -f "$d/out/own.dll" ] && [ -f "$d/out/zlib1.dll" ] && [ -f "$d/out/libstdc++-6.dll" ] && echo yes)
            if [ "$opts" = "--mingw" ] && [ $rc -eq 1 ] && only_system_missing "$list"; then rc=0; fi
            if [ $rc -eq 0 ] && [ $run -eq 0 ] && [ "$shipped" = yes ]; then
                pass "$arch $name ($model): shipped with $opts, runs from the copy"
            else
                fail "$arch $name ($model) with $opts: --ship exit $rc, run exit $run: $list $(tail -5 "$work/wine.out")"
            fi
        done
    done
    # A plain C program and one that imports user32: nothing to ship.
    for name in cprog gui; do
        d=$work/ship-$arch-$name
        mkdir -p "$d"
        $arch-w64-mingw32-gcc -O1 -o "$d/$name.exe" "$src/$name.c"
        for opts in "--mingw --wine" "--mingw"; do
            ship_run "$d" "$name" "$opts"
            if [ "$opts" = "--mingw" ] && [ $rc -eq 1 ] && only_system_missing "$list"; then rc=0; fi
            copied=$(find "$d/out" -type f ! -name "$name.exe" | wc -l)
            if [ $rc -eq 0 ] && [ $run -eq 0 ] && [ "$copied" -eq 0 ] && ! grep -q '^copied' <<<"$list"; then
                pass "$arch $name with $opts: nothing shipped, runs"
            else
                fail "$arch $name with $opts: --ship exit $rc, run exit $run, $copied copied: $list"
            fi
        done
    done
done
WINEPREFIX=$fresh wineserver -k >/dev/null 2>&1

echo "== side-by-side assemblies"
# A program whose manifest depends on an assembly loads the DLL the assembly
# supplies, not the one beside it: a shared assembly (with a public key
# token) from the prefix's WinSxS store first, the exact version or the
# lowest later one of the same major and minor; then a private one in the
# program's folder; an assembly found nowhere leaves the search to decide.
store=$WINEPREFIX/drive_c/windows/winsxs
sxs_manifest() {  # sxs_manifest FILE NAME VERSION ARCH TOKEN: an assembly of orna.dll
    local token=${5:+ publicKeyToken=\"$5\"}
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' \
        '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">' \
        "  <assemblyIdentity type=\"win32\" name=\"$2\" version=\"$3\" processorArchitecture=\"$4\"$token/>" \
        '  <file name="orna.dll"/>' '</assembly>' >"$1"
}
for arch in i686 x86_64; do
    sxsarch=x86
    [ $arch = x86_64 ] && sxsarch=amd64
    d=$work/sxs-$arch
    mkdir -p "$d/Ornavue.Private" "$d/Ornavue.Shared"
    $arch-w64-mingw32-gcc -shared -o "$d/orna.dll" "$src/dll.c" -Wl,--out-implib,"$d/liborna.a"
    cp "$d/orna.dll" "$d/Ornavue.Private/"
    cp "$d/orna.dll" "$d/Ornavue.Shared/"
    sxs_manifest "$d/Ornavue.Private/Ornavue.Private.manifest" Ornavue.Private 1.0.0.0 $sxsarch
    sxs_manifest "$d/Ornavue.Shared/Ornavue.Shared.manifest" Ornavue.Shared 1.0.0.0 $sxsarch \
        0123456789abcdef
    for version in 1.0.0.0 1.0.5.0 1.0.3.0 1.0.7.0; do
        id=${sxsarch}_ornavue.shared_0123456789abcdef_${version}_none_deadbeef
        mkdir -p "$store/$id" "$store/manifests"
        cp "$d/orna.dll" "$store/$id/"
        sxs_manifest "$store/manifests/$id.manifest" Ornavue.Shared $version $sxsarch 0123456789abcdef
    done
    for want in Ornavue.Private:1.0.0.0: Ornavue.Shared:1.0.0.0:0123456789abcdef \
        Ornavue.Shared:1.0.1.0:0123456789abcdef Ornavue.Shared:1.0.9.0:0123456789abcdef \
        Ornavue.Shared:2.0.0.0:0123456789abcdef Ornavue.Missing:1.0.0.0: \
        Microsoft.Windows.Common-Controls:6.0.0.0:6595b64144ccf1df; do
        IFS=: read -r name version token <<<"$want"
        exe=$d/$name-$version.exe
        printf '%s\n' '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' \
            '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">' \
            '<dependency><dependentAssembly>' \
            "<assemblyIdentity type=\"win32\" name=\"$name\" version=\"$version\" processorArchitecture=\"*\"${token:+ publicKeyToken=\"$token\"}/>" \
            '</dependentAssembly></dependency></assembly>' >"$d/app.manifest"
        (cd "$d" && echo '1 24 "app.manifest"' >app.rc && $arch-w64-mingw32-windres app.rc -O coff -o app.res.o)
        $arch-w64-mingw32-gcc -o "$exe" "$src/app.c" "$d/app.res.o" "$d/liborna.a"
        check "$arch side-by-side $name $version" "$exe" orna.dll "" ""
        # Wine starts a program whose dependent assembly it cannot find (and
        # says so); Windows refuses to (14001), and Ornavue follows Windows:
        # the assembly is missing exactly when Wine cannot find it.
        w=found
        grep -q "Could not find dependent assembly L\"$name\"" <<<"$wine_out" && w=missing
        o=found
        missing=$(cd "$d" && "$cli" --missing --wine "$exe" 2>/dev/null)
        grep -q "^[^ ]* -> $name $version (side-by-side)  \[3\]" <<<"$missing" && o=missing
        if [ "$w" = "$o" ]; then pass "$arch assembly $name $version $w"; else fail "$arch assembly $name $version: Wine $w, Ornavue $o"; fi
    done
    rm -rf "$store"/*ornavue.shared* "$store"/manifests/*ornavue.shared*
done

echo "== a DLL that is there but cannot be read"
# The loader reports the error and searches no further, though a good copy
# is on PATH. Root reads any file: as root the case runs as nobody, in a
# prefix of nobody's own (made once).
d=$work/unreadable
mkdir -p "$d/prog" "$d/later"
echo '__declspec(dllexport) int AFunc(void) { return 7; }' >"$d/a.c"
printf '%s\n' '__declspec(dllimport) int AFunc(void);' \
    'int main(void) { return AFunc() == 7 ? 0 : 3; }' >"$d/app.c"
x86_64-w64-mingw32-gcc -shared -o "$d/later/a.dll" "$d/a.c"
x86_64-w64-mingw32-gcc -o "$d/prog/app.exe" "$d/app.c" "$d/later/a.dll"
cp "$d/later/a.dll" "$d/prog/a.dll"
chmod 000 "$d/prog/a.dll"
chmod 755 "$work" "$d" "$d/prog" "$d/later"
as=()
prefix=$WINEPREFIX
if [ "$(id -u)" -eq 0 ]; then
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$build/wine-home-nobody")
    prefix=$build/wine-home-nobody/.wine
    if [ ! -f "$prefix/system.reg" ]; then
        mkdir -p "$build/wine-home-nobody" && chown 65534:65534 "$build/wine-home-nobody"
        "${as[@]}" WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all \
            timeout 300 wineboot -i >/dev/null 2>&1
    fi
fi
later="Z:${d//\//\\}\\later"
(cd "$d/prog" && "${as[@]}" WINEPREFIX="$prefix" WINEPATH="$later" \
    WINEDEBUG=+loaddll,warn+module timeout 60 wine app.exe </dev/null >"$work/wine.out" 2>&1)
run=$?
denied=$(grep -c "Loading library a.dll .* failed (error c0000022)" "$work/wine.out")
ours=$("${as[@]}" "$cli" --list --search="$d/later" "$d/prog/app.exe" 2>&1 | grep '^a.dll')
if [ "$run" -ne 0 ] && [ "$denied" -gt 0 ] &&
    [ "$ours" = "a.dll => not found (found $d/prog/a.dll but cannot read it: Permission denied)" ]; then
    pass "a DLL that cannot be read ends the search (the loader: access denied)"
else
    fail "unreadable DLL: wine exit $run, denied $denied; ours: $ours; $(tail -3 "$work/wine.out")"
fi
"${as[@]}" WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1

echo "== $failures disagreement(s)"
[ $failures -eq 0 ]
