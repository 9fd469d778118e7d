#!/usr/bin/env bash
# Installs what is missing, builds Ornavue with its tests and benchmarks, and
# runs every test through CTest.
source "$(dirname "$0")/scripts/common.sh"

ensure_packages "${ORNAVUE_BUILD_PACKAGES[@]}" "${ORNAVUE_TEST_PACKAGES[@]}"
build_tree "$ORNAVUE_ROOT/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$ORNAVUE_ROOT/build-test" --output-on-failure -j "$(nproc)"
