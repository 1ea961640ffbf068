# SPDX-License-Identifier: MIT
# Shared by the scripts: the Debian packages each task needs, and installing the missing ones.
# shellcheck shell=bash

BUILD_PACKAGES=(g++ cmake make libsdl1.2-dev libx11-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri)
DEMO_PACKAGES=(xvfb imagemagick)
CHECK_PACKAGES=(clang-format binutils dpkg-dev file lintian debootstrap git)
BENCH_PACKAGES=(xvfb valgrind sway libegl1 libegl-mesa0)
# The Windows build: the cross compiler, GoogleTest's sources and Debian's SDL 1.2 source to
# build for it, Wine to run it, and the tools that make and read its icon.
WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64 googletest dpkg-dev wine64 xvfb librsvg2-bin
    icoutils)
# The browser build and its server: Debian's emscripten (its node and python with it).
WEB_PACKAGES=(cmake make emscripten patch)
# The browser tests: the browsers the page is tested in, with what drives firefox (WebSocket,
# keys through X in a layout); an X server for firefox and the native program's picture, which
# needs the native build; ip for the namespaces of the test of serving to another device, and
# the QR code of the address it opens.
WEB_TEST_PACKAGES=(chromium firefox-esr node-ws xdotool x11-xkb-utils xvfb unzip libsdl1.2-dev
    libgl-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev g++ iproute2 qrencode)
TEST_PACKAGES=(xvfb tmux libgtest-dev libxtst-dev libxdamage-dev desktop-file-utils appstream
    groff-base sway grim libwayland-dev libxkbcommon-dev xkb-data x11-xkb-utils libegl1
    libegl-mesa0 xserver-xorg-core xserver-xorg-video-dummy)
# sdl12-compat beside the classic library, where the release still has it apart (Debian 12 and
# 13; on sid it is the only SDL 1.2).
OPTIONAL_TEST_PACKAGES=(libsdl1.2-compat)

# Installs those of the named packages that are neither installed nor provided by an installed
# package (libsdl1.2-compat-dev provides libsdl1.2-dev, say), with apt-get update first. apt may
# not remove anything: what is installed stays. Names after -- are optional: installed where the
# release has them.
install_missing() {
    local have missing=() optional=() p is_optional=false
    have=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' 2>/dev/null |
        awk '/^ii/ { for (i = 2; i <= NF; i++) { sub(/[:,].*/, "", $i); if ($i !~ /^[(]/ && $i !~ /[)]$/) printf "%s ", $i } }')"
    for p in "$@"; do
        if [ "$p" = -- ]; then
            is_optional=true
        elif [[ $have != *" $p "* ]]; then
            if $is_optional; then optional+=("$p"); else missing+=("$p"); fi
        fi
    done
    [ $((${#missing[@]} + ${#optional[@]})) -eq 0 ] && return 0
    apt_get update
    local policy
    for p in ${optional[@]+"${optional[@]}"}; do
        policy=$(apt-cache policy "$p" 2>/dev/null)
        if [[ $policy =~ Candidate:\ [^\(] ]]; then
            missing+=("$p")
        else
            echo "Not in this release, left out: $p"
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}"
    apt_get install -y --no-install-recommends --no-remove "${missing[@]}"
}

# Seconds apt-get waits for another package manager (an unattended upgrade, a second terminal)
# to let go of the package locks before it gives up.
APT_LOCK_WAIT=${APT_LOCK_WAIT:-600}

# apt-get, through sudo unless root, that waits while another package manager holds the locks.
# Tried first without waiting, so that a lock held is known whatever apt prints (each release
# says it differently, or only on a terminal); then dpkg's lock is waited for with apt's own
# timeout, and the package lists' (which apt-get update does not wait for in Debian 12) by trying
# again each second. Says once that it waits; after APT_LOCK_WAIT seconds, one line and status 1.
apt_get() {
    local deadline=$((SECONDS + APT_LOCK_WAIT)) err status wait=0 said=false sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    err=$(mktemp)
    while :; do
        status=0
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$wait" \
            "$@" 2>"$err" | awk -v RS='[\r\n]' -v said=$said '
                /^$/ || /[Ww]aiting for (cache )?lock/ { next }
                said == "true" && /^Reading package lists/ { next }
                { print; fflush() }' || status=$?
        if [ "$status" -ne 0 ] && grep -q -E 'Could not get lock|Unable to (lock|acquire)' "$err"; then
            if [ "$SECONDS" -lt "$deadline" ]; then
                $said || echo "Another package manager is at work: waiting for it, $APT_LOCK_WAIT s at most ($(grep -m 1 -E 'Could not get lock|Unable to' "$err"))"
                said=true
                sleep 1
                wait=$((deadline > SECONDS ? deadline - SECONDS : 0))
                continue
            fi
            rm -f "$err"
            echo "Another package manager held the package locks for $APT_LOCK_WAIT s: run this again once it has finished" >&2
            return 1
        fi
        grep -v -E '[Ww]aiting for (cache )?lock' "$err" >&2 || true
        rm -f "$err"
        return "$status"
    done
}

# Makes a source index of Debian 12's packages in a folder of its own, from the host's registry,
# checked against its signed index, and sets apt_here to the options that make apt-get use it:
# the host's apt is not touched.
# Usage: debian_source_index FOLDER
debian_source_index() {
    local folder=$1 mirror
    mkdir -p "$folder/apt/lists/partial"
    mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources | grep -v -- '-security' | head -1)
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" \
        >"$folder/apt/sources.list"
    apt_here=(-o Dir::Etc::SourceList="$folder/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$folder/apt/lists" -o Debug::NoLocking=1)
    apt-get "${apt_here[@]}" update -qq
}

# Fetches the original tarball of a Debian source package into a folder, through that folder's
# own source index, checked against the hash pinned by the caller; prints its path.
# Usage: debian_orig_tarball PACKAGE=VERSION SHA256 FOLDER
debian_orig_tarball() {
    local wanted=$1 sha256=$2 folder=$3 uri file
    debian_source_index "$folder" >&2
    read -r uri file _ _ < <(apt-get "${apt_here[@]}" source --print-uris -qq "$wanted" |
        grep "[.]orig[.]tar[.]" | tr -d "'")
    # Into a folder the user _apt may not reach: fetched as the caller.
    /usr/lib/apt/apt-helper -o APT::Sandbox::User="$(id -un)" -qq download-file "$uri" "$folder/$file" "SHA256:$sha256" >&2
    echo "$sha256  $folder/$file" | sha256sum -c --quiet >&2
    echo "$folder/$file"
}

# Starts an Xvfb of this script's own, 640x480 unless a size is given, points DISPLAY at it, and
# stops it at exit. -noreset: SDL checks the display by connecting once, and a reset would then
# refuse it.
# A server that ends before it says its number (seen once among clean roots run side by side)
# is started again, twice at most, and said where it never starts.
start_virtual_display() {
    local ready number="" size=${1:-640x480} attempt
    for attempt in 1 2 3; do
        exec {ready}< <(Xvfb -displayfd 1 -screen 0 "${size}x24" -nolisten tcp -noreset 2>/dev/null & echo "$!")
        read -r virtual_display_pid <&"$ready"
        read -r number <&"$ready" && break
        number=""
    done
    [ -n "$number" ] || { echo "Xvfb did not start, three times" >&2; return 1; }
    trap 'kill "$virtual_display_pid" 2>/dev/null || true' EXIT
    export DISPLAY=":$number"
}

# Starts a headless sway of this script's own, its windows floating at the size they ask for
# (as nobody where the script runs as root: sway refuses root). Sets wayland_socket, and
# client_runtime for its clients' XDG_RUNTIME_DIR; stops it, and the virtual display, at exit.
start_headless_sway() {
    local user=() _
    sway_folder=$(mktemp -d /tmp/drallen-sway-XXXXXX)
    chmod 755 "$sway_folder"
    mkdir -m 700 "$sway_folder/run" "$sway_folder/client"
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody: "$sway_folder/run"
        user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    printf '%s\n' 'xwayland disable' 'output HEADLESS-1 resolution 800x600' \
        'default_border none' 'default_floating_border none' \
        'for_window [title=".*"] floating enable' "exec touch $sway_folder/run/ready" \
        >"$sway_folder/config"
    env -i XDG_RUNTIME_DIR="$sway_folder/run" HOME="$sway_folder" PATH=/usr/bin:/bin \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        ${user[@]+"${user[@]}"} sway -c "$sway_folder/config" >"$sway_folder/sway.log" 2>&1 &
    sway_pid=$!
    trap 'kill "$sway_pid" ${virtual_display_pid:-} 2>/dev/null || true; rm -rf "$sway_folder"' EXIT
    for _ in $(seq 300); do
        [ -e "$sway_folder/run/ready" ] && break
        sleep 0.1
    done
    [ -e "$sway_folder/run/ready" ] || { cat "$sway_folder/sway.log"; return 1; }
    wayland_socket=$(find "$sway_folder/run" -name 'wayland-*' ! -name '*.lock' | head -1)
    client_runtime=$sway_folder/client
}

stop_headless_sway() {
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
    rm -rf "$sway_folder"
}

# Runs a command for the given seconds, then ends it with SIGTERM, which SDL turns into a
# quit: the program ends as if its window had been closed. Leaves the exit status in $status.
run_for() {
    local seconds=$1 pid
    shift
    "$@" &
    pid=$!
    sleep "$seconds"
    kill -TERM "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
}
