# Shared by run.sh and test.sh: install what is missing, then configure and build.
# Source it; it defines ensure_packages and build_tree.

set -euo pipefail

ORNAVUE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages for building Ornavue and its cross-built sample modules.
ORNAVUE_BUILD_PACKAGES=(cmake ninja-build g++ libcli11-dev rapidjson-dev llvm-14-dev qt6-base-dev libx11-dev
    libgraphviz-dev libssl-dev libpugixml-dev libsqlite3-dev libhivex-dev libwim-dev libarchive-dev
    libmsi-dev libglib2.0-dev ntfs-3g-dev libblkid-dev
    gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686
    gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64)
# And for the tests (one of them in a real window on Xvfb) and benchmarks.
# Wine is the reference loader of the tests (its 32-bit half needs the i386
# architecture); zlib for MinGW builds one of their programs. Mono's C#
# compiler builds the .NET fixtures, and its disassembler checks the metadata
# reader on Mono's own assemblies.
# The package test checks the install and the .deb with lintian,
# desktop-file-validate, appstreamcli, groff and man, and dpkg-shlibdeps.
# wimtools captures the install images (WIM, ESD) that profiles are read out of,
# genisoimage puts one on a UDF disc image, which 7-Zip (p7zip-full) reads;
# ntfs-3g's mkntfs makes the NTFS disk images that wimlib-imagex applies a tree to.
# bsdtar, gcab, wixl and makensis make the archives and installers that --unpack
# is tested on; 7-Zip and innoextract read NSIS and Inno Setup installers.
# Wine: the reference loader, and the Windows system of the sample (its
# 32-bit half needs the i386 architecture).
ORNAVUE_WINE_PACKAGES=(wine wine64 wine32:i386)
ORNAVUE_TEST_PACKAGES=(nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils
    "${ORNAVUE_WINE_PACKAGES[@]}" libz-mingw-w64-dev graphviz openssl osslsigncode mono-mcs mono-utils
    parallel python3-dask jq clang-format python3-pefile wimtools genisoimage p7zip-full ntfs-3g
    lintian desktop-file-utils appstream groff-base man-db dpkg-dev shared-mime-info
    libarchive-tools gcab wixl nsis innoextract)
# And for the fuzz targets (libFuzzer comes with clang's run-time library).
ORNAVUE_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

# missing_packages PKG...: sets missing to those not installed yet.
missing_packages() {
    missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
}

# try_packages PKG...: installs the packages that are not installed yet when
# run as root; returns 1 (saying nothing) when some are missing and it cannot.
try_packages() {
    local missing
    missing_packages "$@"
    [ ${#missing[@]} -eq 0 ] && return 0
    [ "$(id -u)" -eq 0 ] || return 1
    install_packages "${missing[@]}"
}

# try_wine: try_packages for Wine, which run.sh searches as the sample's
# Windows system; as root it says first, in one line, what it installs and why.
try_wine() {
    local install_line
    install_line="Installing Wine (about 1.2 GB"
    dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 ||
        install_line+=", and the i386 architecture for its 32-bit half"
    install_line+=") so that the sample's system DLLs, such as KERNEL32.DLL, are found among its"
    install_line+=" modules as on Windows:"
    try_packages "${ORNAVUE_WINE_PACKAGES[@]}"
}

# ensure_packages PKG...: installs the packages that are not installed yet.
ensure_packages() {
    local missing
    missing_packages "$@"
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Ornavue needs these Debian packages, which are not installed:" >&2
        echo "  ${missing[*]}" >&2
        echo "Install them as root, then run this command again:" >&2
        case " ${missing[*]} " in
            *:i386*) echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2 ;;
        esac
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    install_packages "${missing[@]}"
}

# install_packages PKG...: apt-get installs them (as root), saying which first
# (after install_line, when its caller has set one).
install_packages() {
    local missing=("$@")
    echo "${install_line:-Installing:} ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    case " ${missing[*]} " in
        *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
    esac
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# report_first_run CLI ARG...: what run.sh prints without a display: the tree
# of CLI's report on ARG... (up to its first blank line), what is missing in
# the whole graph (--missing), and the command that prints the whole report;
# exits with the report's status.
report_first_run() {
    local cli=$1 status line arg missing
    shift
    # The report's tree (up to its first blank line) and its exit status; then
    # what is missing anywhere in the graph, its notes on standard error said
    # once already.
    set +e
    "$cli" "$@" | awk 'done { next } /^$/ { done = 1; next } { print }'
    status=${PIPESTATUS[0]}
    set -e
    [ "$status" -le 1 ] || exit "$status"
    echo
    missing=$("$cli" --missing "$@" 2>/dev/null || true)
    if [ -n "$missing" ]; then
        echo "What is missing (ornavue-cli --missing):"
        printf '%s\n' "$missing"
    else
        echo "Nothing is missing."
    fi
    echo
    # The command as it can be typed here: paths under this folder relative.
    line=
    for arg in "$cli" "$@"; do
        case $arg in "$PWD"/*) arg=${arg#"$PWD"/} ;; esac
        line+="$(printf '%q' "$arg") "
    done
    echo "The whole report, with each module's imports and exports: ${line% }"
    exit "$status"
}

# build_tree DIR [CMAKE-OPTION...]: configures (once) and builds DIR.
build_tree() {
    local dir=$1
    shift
    cmake -S "$ORNAVUE_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
}
