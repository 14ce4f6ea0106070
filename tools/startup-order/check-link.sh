#!/usr/bin/env bash
# check-link.sh <order file> <link command...>
#
# Runs the app's link with its start-up order (src/app/startup.order) and checks the order
# against the code: LLVM's linker names each ordered symbol that no input defines any more, or
# that the link dropped as unused, and those it cannot place (the linker's own, those of
# shared libraries). A few go as code changes (a renamed lambda, a function inlined away) and
# are not reported; when more than 5 % of the order is gone, the layout no longer covers
# start-up and the link fails: record the order again (record-startup.sh, then make-order.py).
set -uo pipefail
order=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>"$log"
status=$?
grep -Ev 'warning: .*(symbol ordering file: no such symbol|unable to order [a-z]+ symbol): ' "$log" >&2
[ $status -eq 0 ] || exit $status
gone=$(grep -Ec 'warning: .*(symbol ordering file: no such symbol|unable to order discarded symbol): ' "$log")
total=$(grep -c . "$order")
if [ $((gone * 100)) -gt $((total * 5)) ]; then
    echo "check-link: $gone of the $total symbols of $order are gone from the code: the start-up" \
        "order has drifted; record it again with tools/startup-order (or configure with" \
        "-DPALVOX_STARTUP_LAYOUT=OFF)." >&2
    # The program must not count as linked.
    prev=
    for arg in "$@"; do
        [ "$prev" = -o ] && rm -f "$arg"
        prev=$arg
    done
    exit 1
fi
