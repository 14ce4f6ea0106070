#!/usr/bin/env bash
# The start-up order's drift check (check-link.sh) on a small program: an order that matches the
# code links, and so does one with a few symbols gone; one with more gone fails the link and
# leaves no program behind.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    for i in $(seq 40); do echo "int f$i(int x) { return x + $i; }"; done
    echo 'int main(int argc, char**) { return f1(argc) + f2(argc) - 2 * argc - 3; }'
} >"$work/p.c"
link() { "$here/check-link.sh" "$1" cc -O1 -ffunction-sections -fuse-ld=lld \
    -Wl,--symbol-ordering-file="$1" "$work/p.c" -o "$work/p"; }

seq 40 | sed 's/^/f/' >"$work/fresh.order"
link "$work/fresh.order" 2>"$work/err" || { cat "$work/err"; exit 1; }
[ ! -s "$work/err" ] || { echo "a fresh order printed:"; cat "$work/err"; exit 1; }

{ cat "$work/fresh.order"; echo gone1; } >"$work/few.order"
link "$work/few.order" 2>"$work/err" || { echo "one symbol gone of 41 failed:"; cat "$work/err"; exit 1; }
[ ! -s "$work/err" ] || { echo "one symbol gone printed:"; cat "$work/err"; exit 1; }

rm -f "$work/p"
{ cat "$work/fresh.order"; seq 5 | sed 's/^/gone/'; } >"$work/drifted.order"
if link "$work/drifted.order" 2>"$work/err"; then
    echo "an order with 5 of 45 symbols gone linked"; exit 1
fi
grep -q "5 of the 45 symbols" "$work/err" || { cat "$work/err"; exit 1; }
[ ! -e "$work/p" ] || { echo "the failed link left its program"; exit 1; }
echo "drift check: fresh and slightly stale orders link, a drifted one fails"
