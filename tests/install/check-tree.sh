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

# The SIP core comes with its module, loaded with the first SIP client: the program needs none
# of the core's libraries, and libre's own print functions are the module's, which a copy of the
# core in the program would take over.
program=$root/bin/palvox-kq
sip=$root/$libdir/palvox-kq/libkq_sip.so
if readelf -d "$program" | grep -E '\(NEEDED\).*\[lib(re|rem|ssl|crypto)\.so'; then
    echo "bin/palvox-kq links the SIP core's libraries (above), which come with its module"
    exit 1
fi
for symbol in re_printf re_fprintf; do
    if nm -D --defined-only "$program" | grep -qw "$symbol"; then
        echo "bin/palvox-kq defines $symbol: libre's lines would go to the program's copy"
        exit 1
    fi
    nm -D --defined-only "$sip" | grep -qw "$symbol" || {
        echo "the SIP module does not define $symbol: libre's lines would not reach the log"
        exit 1
    }
done

desktop-file-validate "$root/share/applications/net.palvox.kq.desktop"
appstreamcli validate --no-net "$root/share/metainfo/net.palvox.kq.metainfo.xml"
# The D-Bus activation starts the installed program.
grep -qx "Exec=$prefix/bin/palvox-kq .*" "$root/share/dbus-1/services/net.palvox.kq.service" || {
    echo "the D-Bus service does not start $prefix/bin/palvox-kq:"
    cat "$root/share/dbus-1/services/net.palvox.kq.service"
    exit 1
}
echo "install tree: ${#expected[@]} files as expected"
