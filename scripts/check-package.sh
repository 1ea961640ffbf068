#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package and the tarball, checks the package with lintian (no errors), and
# installs it with apt-get in a clean Debian 12 root, where the installed drallen must run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

install_missing "${BUILD_PACKAGES[@]}" dpkg-dev file lintian
cmake --preset package
cmake --build --preset package
rm -f build/package/drallen_*.deb build/package/drallen-*.tar.gz
cpack --preset package
deb=$(ls build/package/drallen_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
echo "== lintian $deb"
lintian --fail-on error --display-info "$deb"
echo "== installed in a clean root"
scripts/clean-root.sh package bookworm "$deb"
