#!/bin/sh
# dunst's context menu ("dmenu" in its configuration) for tests: it logs the entries it was
# offered and picks the one whose label is in $KQ_SERVICES_ROOT/dunst-pick, as a person would.
menu=$(cat)
printf '%s\n--\n' "$menu" >>"$KQ_SERVICES_ROOT/dunst-menu.log"
want=$(cat "$KQ_SERVICES_ROOT/dunst-pick" 2>/dev/null)
[ -n "$want" ] || exit 1
printf '%s\n' "$menu" | grep -m1 -F "#$want "
