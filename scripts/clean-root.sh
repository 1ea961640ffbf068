#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs Drallen's own checks in a clean Debian 12 root, as on a fresh machine. The root is made
# once (debootstrap, minbase) and kept under build/; every run gets a new copy of it.
# Usage: scripts/clean-root.sh readme PACKAGE   the README's two commands, from a clone of HEAD,
#                                               with PACKAGE (libsdl1.2-dev or
#                                               libsdl1.2-compat-dev) installed first
#        scripts/clean-root.sh package DEB      apt-get install the package, then run drallen
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

mode=$1
what=$2
install_missing debootstrap git
pristine=$PWD/build/clean-root/bookworm.tar
if [ ! -f "$pristine" ]; then
    mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources | head -1)
    staging=$(mktemp -d)
    debootstrap --variant=minbase bookworm "$staging" "$mirror"
    rm -f "$staging/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/debian.sources "$staging/etc/apt/sources.list.d/"
    # The host's fetching settings (a snapshot mirror may need Check-Valid-Until off).
    apt-config dump | grep '^Acquire::' >"$staging/etc/apt/apt.conf.d/90host" || true
    mkdir -p "$(dirname "$pristine")"
    tar -C "$staging" -cf "$pristine.part" . && mv "$pristine.part" "$pristine"
    rm -rf "$staging"
fi

root=$(mktemp -d "$PWD/build/clean-root/run.XXXXXX")
trap 'rm -rf "$root"' EXIT
tar -C "$root" -xf "$pristine"
chmod 755 "$root" # apt fetches as the user _apt
cp /etc/resolv.conf "$root/etc/resolv.conf"

install="apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends"
case $mode in
readme)
    git clone -q "$PWD" "$root/drallen"
    cat >"$root/check.sh" <<EOT
$install $what >/dev/null
cd /drallen && ./scripts/demo.sh && ./scripts/test.sh
EOT
    ;;
package)
    cp "$what" "$root/var/tmp/"
    # The installed program on a virtual display until its first report, ended by SIGTERM.
    cat >"$root/check.sh" <<EOT
$install /var/tmp/$(basename "$what") xvfb >/dev/null
exec 3< <(Xvfb -displayfd 1 -nolisten tcp -noreset 2>/dev/null)
read -r number <&3
DISPLAY=:\$number timeout --preserve-status -s TERM 6 drallen >/tmp/out
cat /tmp/out
grep -q '^Frames al secondo = ' /tmp/out
ls /usr/share/applications/*.desktop /usr/share/man/man6/drallen.6.gz
EOT
    ;;
*)
    echo "usage: $0 readme PACKAGE | package DEB" >&2
    exit 2
    ;;
esac

# A mount namespace of its own, so nothing mounted for the root outlives the run.
unshare -m bash -c '
    mount -t proc proc "$1/proc"
    mount --rbind /dev "$1/dev"
    mount -t tmpfs tmpfs "$1/tmp"
    exec chroot "$1" /usr/bin/env -i HOME=/root CI="$2" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games \
        bash -euo pipefail /check.sh
' _ "$root" "${CI:-}"
