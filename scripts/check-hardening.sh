#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that a built executable carries the distribution's hardening: position-independent,
# full RELRO, stack protector, fortified libc calls. Usage: scripts/check-hardening.sh FILE
set -euo pipefail
binary=$1
failed=0
check() { # name, then a command that succeeds when the property holds
    local name=$1
    shift
    if "$@" >/dev/null; then echo "yes: $name"; else echo "NO:  $name"; failed=1; fi
}
check "position-independent executable" grep -q 'DYN' <(readelf -h "$binary")
check "RELRO" grep -q 'GNU_RELRO' <(readelf -lW "$binary")
check "bind now (full RELRO)" grep -q 'BIND_NOW' <(readelf -dW "$binary")
check "stack protector" grep -q '__stack_chk_fail' <(readelf -sW --dyn-syms "$binary")
check "_FORTIFY_SOURCE" grep -qE '__[a-z]+_chk' <(readelf -sW --dyn-syms "$binary")
exit $failed
