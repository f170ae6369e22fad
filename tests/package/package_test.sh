#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root and runs the
# unpacked application in self-test mode on the sample sessions.
set -euo pipefail
build="$1"
source="$2"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls -t "$build"/packages/tarsel-session-converter_*.deb | head -n1)"

depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libicu72 libplist3; do
  case "$depends" in
    *"$dep"*) ;;
    *) echo "package does not depend on $dep: $depends" >&2; exit 1 ;;
  esac
done

dpkg-deb -x "$deb" "$root"
bundle="$root/opt/tarsel-session-converter"
[ "$(readlink "$root/usr/bin/tarsel-session-converter")" = /opt/tarsel-session-converter/Contents/bin/tarsel-session-converter ]
[ -f "$root/usr/share/applications/org.tarsel.SessionConverter.desktop" ]
[ -f "$root/usr/share/icons/hicolor/scalable/apps/org.tarsel.SessionConverter.svg" ]
[ -x "$bundle/Contents/Helpers/tarsel-convert" ]
# The bundle keeps its own copy of the icon, found wherever it is installed.
[ -f "$bundle/Contents/Resources/icons/hicolor/scalable/apps/org.tarsel.SessionConverter.svg" ]
grep -q '<string>[0-9][0-9.]*</string>' "$bundle/Contents/Info.plist"

export HOME="$root/home" XDG_STATE_HOME="$root/state" XDG_CACHE_HOME="$root/cache" XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data" TARSEL_DEMO_DELAY_MS=0
state="$(timeout 120 "$bundle/Contents/bin/tarsel-session-converter" \
  --selftest "$source/samples/Demo Song.ptx" --selftest "$source/samples/Live Set.ptx" \
  --selftest-convert --snapshot "$root/shot.png" 2>/dev/null)"
echo "state: $state"
case "$state" in
  *'Demo Song.ptx","converted"]'*'Live Set.ptx","converted"]'*) ;;
  *) echo "unexpected state line" >&2; exit 1 ;;
esac
[ "$(head -c 8 "$root/shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
echo "package ok: $deb"
