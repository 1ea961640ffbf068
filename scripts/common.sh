# Shared by the scripts: the Debian packages each task needs, and installing the missing ones.
# shellcheck shell=bash

BUILD_PACKAGES=(g++ cmake make pkg-config libsdl1.2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri)
DEMO_PACKAGES=(xvfb imagemagick)
TEST_PACKAGES=(xvfb libgtest-dev libx11-dev libxtst-dev libxdamage-dev libsdl1.2-compat)

# Installs those of the named packages that are not installed yet (apt-get update first).
install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}
