#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs Drallen's own checks in a clean root of a Debian release, as on a fresh machine. Each
# release's root is made once (debootstrap, minbase) and kept under build/; every run gets a new
# copy of it, with package sources that name that release, whatever the host runs.
# Usage: scripts/clean-root.sh readme RELEASE [PACKAGE]   the README's two commands, from a clone
#                                                         of HEAD, with PACKAGE (libsdl1.2-dev or
#                                                         libsdl1.2-compat-dev, say) installed
#                                                         first
#        scripts/clean-root.sh package RELEASE DEB        apt-get install the package, then run
#                                                         drallen
#        scripts/clean-root.sh cross RELEASE ARCH [MODE]  scripts/cross-test.sh ARCH MODE, from a
#                                                         clone of HEAD (riscv64 wants trixie)
#        scripts/clean-root.sh bench RELEASE [ROUNDS [windows]]
#                                                         scripts/bench.sh ROUNDS [windows], from a
#                                                         clone of HEAD
#        scripts/clean-root.sh windows RELEASE            scripts/windows-test.sh, from a clone of
#                                                         HEAD
#        scripts/clean-root.sh web RELEASE                scripts/web.sh look (headless), then
#                                                         scripts/web-test.sh, from a clone of HEAD
#        scripts/clean-root.sh prepare RELEASE            only make the release's root
# RELEASE is bookworm (Debian 12), trixie (Debian 13) or sid.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

mode=$1
release=$2
what=${3:-}
install_missing debootstrap git python3

# The host's registry, whatever release it serves the host.
sources=/etc/apt/sources.list.d/debian.sources
mirror=$(sed -n 's/^URIs: *//p' "$sources" | grep -v -- '-security' | head -1)
security=$(sed -n 's/^URIs: *//p' "$sources" | grep -- '-security' | head -1 || true)

release_sources() {
    local suites="$release"
    [ "$release" = sid ] || suites="$release $release-updates"
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
        "$mirror" "$suites" /usr/share/keyrings/debian-archive-keyring.gpg
    if [ "$release" != sid ] && [ -n "$security" ]; then
        printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\nSigned-By: %s\n' \
            "$security" "$release" /usr/share/keyrings/debian-archive-keyring.gpg
    fi
}

pristine=$PWD/build/clean-root/$release.tar
if [ ! -f "$pristine" ]; then
    staging=$(mktemp -d)
    debootstrap --variant=minbase "$release" "$staging" "$mirror"
    rm -f "$staging/etc/apt/sources.list"
    release_sources >"$staging/etc/apt/sources.list.d/debian.sources"
    # A snapshot registry serves Release files past their date (sid's always).
    apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' \
        >"$staging/etc/apt/apt.conf.d/90registry" || true
    if [ "$release" = sid ] && ! grep -q Check-Valid-Until "$staging/etc/apt/apt.conf.d/90registry"; then
        echo 'Acquire::Check-Valid-Until "false";' >>"$staging/etc/apt/apt.conf.d/90registry"
    fi
    mkdir -p "$(dirname "$pristine")"
    tar -C "$staging" -cf "$pristine.part" . && mv "$pristine.part" "$pristine"
    rm -rf "$staging"
fi

[ "$mode" != prepare ] || exit 0

root=$(mktemp -d "$PWD/build/clean-root/run.XXXXXX")
trap 'rm -rf "$root"' EXIT
tar -C "$root" -xf "$pristine"
chmod 755 "$root" # apt fetches as the user _apt
cp /etc/resolv.conf "$root/etc/resolv.conf"

install="apt-get -o DPkg::Lock::Timeout=600 update -qq && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends"
case $mode in
readme)
    git clone -q "$PWD" "$root/drallen"
    # Another package manager at work, as an unattended upgrade is: a process of this script's
    # holds dpkg's lock (an fcntl write lock, as apt takes it) from the start. The README's
    # commands must first give up after their bound, with their line, then wait for the lock
    # and go on once the holder lets go, which it does when it sees them waiting.
    cat >"$root/check.sh" <<EOT
cd /drallen
echo "== dpkg's lock held by another process: the install gives up after APT_LOCK_WAIT seconds"
status=0
APT_LOCK_WAIT=3 ./scripts/demo.sh >/tmp/gave-up 2>&1 || status=\$?
cat /tmp/gave-up
[ \$status -eq 1 ] && grep -qx 'Another package manager held the package locks for 3 s: run this again once it has finished' /tmp/gave-up
echo "== dpkg's lock still held: the install waits for it"
${what:+bash -c 'source scripts/common.sh && install_missing $what'}
./scripts/demo.sh && ./scripts/test.sh
EOT
    # Lets go of the lock once the check says it waits after its first give-up.
    : >"$root/check.log"
    exec {lock_holder}< <(python3 -c '
import fcntl, os, sys, time
lock = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(lock, fcntl.LOCK_EX)
print(os.getpid(), flush=True)
marker, waiting = b"== dpkg\x27s lock still held", b"Another package manager is at work"
while True:
    with open(sys.argv[2], "rb") as log:
        text = log.read()
    if marker in text and waiting in text[text.index(marker):]:
        break
    time.sleep(0.1)
' "$root/var/lib/dpkg/lock-frontend" "$root/check.log")
    read -r lock_holder_pid <&"$lock_holder"
    trap 'kill "$lock_holder_pid" 2>/dev/null || true; rm -rf "$root"' EXIT
    ;;
cross)
    git clone -q "$PWD" "$root/drallen"
    echo "cd /drallen && ./scripts/cross-test.sh $what ${4:-run}" >"$root/check.sh"
    # The registry serves no security updates for these: the release's own packages alone, so
    # that the host's and the target's copies of a library are of one version.
    case $what in s390x | armel)
        security=""
        release_sources >"$root/etc/apt/sources.list.d/debian.sources"
        ;;
    esac
    ;;
windows)
    git clone -q "$PWD" "$root/drallen"
    echo "cd /drallen && ./scripts/windows-test.sh" >"$root/check.sh"
    ;;
web)
    git clone -q "$PWD" "$root/drallen"
    echo "cd /drallen && ./scripts/web.sh look && ./scripts/web-test.sh" >"$root/check.sh"
    ;;
bench)
    git clone -q "$PWD" "$root/drallen"
    echo "cd /drallen && ./scripts/bench.sh ${what:-3} ${4:-}" >"$root/check.sh"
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
    echo "usage: $0 readme RELEASE [PACKAGE] | package RELEASE DEB | cross RELEASE ARCH [MODE] |" \
        "bench RELEASE [ROUNDS [windows]] | windows RELEASE | web RELEASE | prepare RELEASE" >&2
    exit 2
    ;;
esac

# Mount and process namespaces of its own: nothing mounted for the root outlives the run, and
# every process started in it (a server left running, say) ends with it.
unshare -m -p -f bash -c '
    mount -t proc proc "$1/proc"
    mount --rbind /dev "$1/dev"
    mount -t tmpfs tmpfs "$1/tmp"
    exec chroot "$1" /usr/bin/env -i HOME=/root CI="$2" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games \
        bash -euo pipefail /check.sh
' _ "$root" "${CI:-}" 2>&1 | tee "$root/check.log"
