#!/usr/bin/env bash
# Installs the build given into a staging folder, as a package build does, and checks the tree:
# exactly the files the app ships, the modules where the app looks for them, and the desktop
# file and AppStream metadata valid as installed.
#   check-tree.sh <build dir> <install prefix> <libdir relative to it>
set -euo pipefail
build=$1
prefix=$2
libdir=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null
root=$stage$prefix

expected=(
    bin/palvox-kq
    "$libdir"/palvox-kq/libkq_audio.so
    "$libdir"/palvox-kq/libkq_playback.so
    "$libdir"/palvox-kq/libkq_sip.so
    "$libdir"/palvox-kq/palvox-kq-contacts
    "$libdir"/palvox-kq/palvox-kq-keychain
    share/applications/net.palvox.kq.desktop
    share/dbus-1/services/net.palvox.kq.service
    share/doc/palvox-kq/LICENSE
    share/doc/palvox-kq/OFL.txt
    share/doc/palvox-kq/icons-LICENSE.txt
    share/gnome-shell/search-providers/net.palvox.kq.search-provider.ini
    share/icons/hicolor/scalable/apps/net.palvox.kq.svg
    share/krunner/dbusplugins/net.palvox.kq.desktop
    share/metainfo/net.palvox.kq.metainfo.xml
)
installed=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $installed != "$wanted" ]]; then
    echo "The installed tree differs from what the app ships (< installed, > expected):"
    diff <(echo "$installed") <(echo "$wanted") || true
    exit 1
fi

desktop-file-validate "$root/share/applications/net.palvox.kq.desktop"
appstreamcli validate --no-net "$root/share/metainfo/net.palvox.kq.metainfo.xml"
# The D-Bus activation starts the installed program.
grep -qx "Exec=$prefix/bin/palvox-kq .*" "$root/share/dbus-1/services/net.palvox.kq.service" || {
    echo "the D-Bus service does not start $prefix/bin/palvox-kq:"
    cat "$root/share/dbus-1/services/net.palvox.kq.service"
    exit 1
}
echo "install tree: ${#expected[@]} files as expected"
