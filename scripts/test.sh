#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Every test binary that needs
# X starts an Xvfb of its own, so the tests never touch your display.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
preset=debug
[ "${CI:-}" = true ] && preset=ci # warnings are errors in CI
cmake --preset "$preset"
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset" --parallel "$(nproc)"
