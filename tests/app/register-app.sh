#!/usr/bin/env bash
# register-app.sh SCRIPT: scripts/register-app run for a build in folders of its own. The
# launcher it writes runs that build and hands it kqmobile: links, and the icon the launcher
# names is where the desktop looks for it (the notifications show it by that name).
set -euo pipefail
script=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config HOME=$root
mkdir -p "$root/build"
app=$root/build/palvox-kq
touch "$app"
"$script" "$app"

fail() { echo "register-app: $*" >&2; exit 1; }
desktop=$XDG_DATA_HOME/applications/net.palvox.kq.desktop
[ -f "$desktop" ] || fail "no launcher at $desktop"
desktop-file-validate "$desktop" || fail "the launcher is not valid"
grep -qxF "Exec=$app %u" "$desktop" || fail "the launcher does not run $app: $(grep ^Exec= "$desktop")"
! grep -q '^DBusActivatable=' "$desktop" || fail "the launcher would start the app through D-Bus"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -n "$icon" ] || fail "the launcher names no icon"
found=$(find "$XDG_DATA_HOME/icons/hicolor" -path "*/apps/$icon.*" \( -name '*.svg' -o -name '*.png' \) 2>/dev/null || true)
[ -n "$found" ] || fail "no icon $icon in $XDG_DATA_HOME/icons/hicolor"
if command -v xdg-mime >/dev/null; then
    handler=$(xdg-mime query default x-scheme-handler/kqmobile)
    [ "$handler" = net.palvox.kq.desktop ] || fail "kqmobile: links go to '$handler'"
fi
echo "launcher $desktop, icon $found"
