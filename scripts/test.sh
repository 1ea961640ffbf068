#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs the whole test suite. Every test binary that needs
# X starts an Xvfb of its own, so the tests never touch your display.
# Usage: scripts/test.sh [preset]: debug by default, ci (warnings are errors) under CI,
# asan for the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" -- "${OPTIONAL_TEST_PACKAGES[@]}"
preset=${1:-debug}
[ $# -eq 0 ] && [ "${CI:-}" = true ] && preset=ci
cmake --preset "$preset"
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset" --parallel "$(nproc)"
