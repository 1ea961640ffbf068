#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page served to another device on the network, as `scripts/web.sh lan` serves it: a laptop
# and a phone in network namespaces of this test's own, joined by a veth pair. The phone opens
# the address the server prints and gets the page, and nothing but the page's files; from the
# server as it is by default (loopback alone) it gets nothing. Needs root, for the namespaces;
# each process joins its namespace alone (nsenter), so that it runs in a chroot too, where
# `ip netns exec` cannot remount the root.
# Usage: lan_test.sh BROWSER_MJS PAGE_FOLDER
set -euo pipefail
browser_mjs=$1 folder=$2
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! command -v nsenter >/dev/null; then
    echo "skipped: network namespaces need root, iproute2's ip and nsenter"
    exit 77
fi
laptop=drallen-laptop-$$ phone=drallen-phone-$$ work=$(mktemp -d)
servers=()
cleanup() {
    kill ${servers[@]+"${servers[@]}"} 2>/dev/null || true
    ip netns del "$laptop" 2>/dev/null || true
    ip netns del "$phone" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$laptop"
ip netns add "$phone"
ip link add eth0 netns "$laptop" type veth peer name eth0 netns "$phone"
in_ns() { nsenter --net="/run/netns/$1" "${@:2}"; }
in_ns "$laptop" ip addr add 10.213.0.1/24 dev eth0
in_ns "$phone" ip addr add 10.213.0.2/24 dev eth0
for ns in "$laptop" "$phone"; do
    in_ns "$ns" ip link set lo up
    in_ns "$ns" ip link set eth0 up
done

# Starts the server in the laptop's namespace and waits for the lines it prints first.
serve() { # name, then the server's own words
    local name=$1
    shift
    mkfifo "$work/$name"
    nsenter --net="/run/netns/$laptop" node "$browser_mjs" serve "$folder" "$@" >"$work/$name" &
    servers+=($!)
    exec {out}<"$work/$name"
    read -r -t 30 first <&"$out"
    echo "$first"
}
# What the phone gets for an address: the status and the page's title, or the failure.
open_on_phone() {
    in_ns "$phone" node -e '
        fetch(process.argv[1]).then(async (r) => {
            const text = await r.text();
            console.log(r.status, (text.match(/<title>(.*)<\/title>/) || [])[1] || "");
        }, (e) => console.log("failed", e.cause?.code || e.message));' "$1"
}

serve lan 8000 lan
read -r -t 30 line <&"$out"
echo "$line"
address=${line#On a phone or another device on this network: }
[ "$address" = "http://10.213.0.1:8000/drallen.html" ] || { echo "FAILED: the address printed: $line"; exit 1; }
seen=$(open_on_phone "$address")
[ "$seen" = "200 Drallen" ] || { echo "FAILED: the phone got: $seen"; exit 1; }
seen=$(open_on_phone "http://10.213.0.1:8000/CMakeCache.txt")
[ "$seen" = "404 " ] || { echo "FAILED: a file not the page's: $seen"; exit 1; }
echo "== the phone opened $address and got the page; a file not the page's: 404"

serve loopback 8001
seen=$(open_on_phone "http://10.213.0.1:8001/drallen.html")
[[ $seen == failed* ]] || { echo "FAILED: from the default server the phone got: $seen"; exit 1; }
echo "== from the default server, on loopback alone, the phone got nothing: $seen"
