#!/usr/bin/env bash
# Builds the Debian package and checks it as a distribution would: the file
# layout, stripped and hardened executables, versions that agree, the desktop
# entry and metainfo validators, and lintian. Then it runs the unpacked
# application, through its launcher, in self-test mode on the sample sessions.
# Needs a display for the self-test.
set -euo pipefail
build="$1"
source="$2"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls -t "$build"/packages/tarsel-session-converter_*.deb | head -n1)"

depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libicu72 libplist3 librsvg2-common bubblewrap xdg-dbus-proxy; do
  case "$depends" in
    *"$dep"*) ;;
    *) fail "package does not depend on $dep: $depends" ;;
  esac
done

dpkg-deb -x "$deb" "$root"
usr="$root/usr"
lib="$usr/lib/tarsel-session-converter"
id=org.tarsel.SessionConverter

# ---------------------------------------------------------------- layout

[ -z "$(ls -A "$root" | grep -vx usr)" ] || fail "files outside /usr: $(ls -A "$root")"
[ "$(readlink "$usr/bin/tarsel-session-converter")" = ../lib/tarsel-session-converter/Contents/bin/tarsel-session-converter ] ||
  fail "launcher is not the relative link to the bundle's executable: $(readlink "$usr/bin/tarsel-session-converter")"

# The bundle inside the package is the bundle of the build folder, file for file.
if [ -d "$lib" ]; then
  (cd "$build/TarselSessionConverter" && find . | sort) >"$root/built.list"
  (cd "$lib" && find . | sort) >"$root/packaged.list"
  diff -u "$root/built.list" "$root/packaged.list" >&2 || fail "the packaged bundle differs from the built one"
else
  fail "no bundle in /usr/lib/tarsel-session-converter"
fi

# An install under any other prefix has the same files (DESTDIR too, as the
# launcher is relative).
cmake --install "$build" --prefix "$root/prefix" >/dev/null
(cd "$usr" && find . | sort) >"$root/usr.list"
(cd "$root/prefix" && find . | sort) >"$root/prefix.list"
diff -u "$root/usr.list" "$root/prefix.list" >&2 || fail "cmake --install --prefix installs other files than the package"
[ -x "$root/prefix/bin/tarsel-session-converter" ] || fail "the launcher under another prefix leads nowhere"

expected=(
  "$lib/Contents/Info.plist"
  "$lib/Contents/Resources/ui/index.html"
  "$lib/Contents/Resources/icons/hicolor/scalable/apps/$id.svg"
  "$lib/Contents/Resources/icons/hicolor/48x48/apps/$id.png"
  "$lib/Contents/Resources/icons/hicolor/48x48@2/apps/$id.png"
  "$usr/share/applications/$id.desktop"
  "$usr/share/mime/packages/$id.xml"
  "$usr/share/metainfo/$id.metainfo.xml"
  "$usr/share/icons/hicolor/scalable/apps/$id.svg"
  "$usr/share/icons/hicolor/symbolic/apps/$id-symbolic.svg"
  "$usr/share/man/man1/tarsel-session-converter.1.gz"
  "$usr/share/doc/tarsel-session-converter/copyright"
  "$usr/share/doc/tarsel-session-converter/changelog.gz"
)
for f in "${expected[@]}"; do
  [ -f "$f" ] || fail "missing ${f#"$root"}"
done
head -n1 "$usr/share/doc/tarsel-session-converter/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' || fail "copyright is not machine-readable"

# Each PNG icon has the size its folder names.
for size in 16 22 24 32 48 64 128 256 512; do
  png="$usr/share/icons/hicolor/${size}x$size/apps/$id.png"
  if [ ! -f "$png" ]; then
    fail "missing icon ${png#"$root"}"
    continue
  fi
  # PNG signature, then the IHDR chunk: width and height as 32-bit big-endian.
  header="$(head -c 24 "$png" | od -An -tx1 | tr -d ' \n')"
  want="$(printf '89504e470d0a1a0a0000000d49484452%08x%08x' "$size" "$size")"
  [ "$header" = "$want" ] || fail "${png#"$root"} is not a ${size}x$size PNG"
done
grep -q 'fill="url' "$usr/share/icons/hicolor/symbolic/apps/$id-symbolic.svg" && fail "the symbolic icon uses a gradient"

# ---------------------------------------------------------------- executables

for exe in "$lib/Contents/bin/tarsel-session-converter" "$lib/Contents/Helpers/tarsel-convert" \
  "$lib/Contents/Helpers/tarsel-keep-output"; do
  [ -x "$exe" ] || {
    fail "missing executable ${exe#"$root"}"
    continue
  }
  info="$(file -b "$exe")"
  case "$info" in
    *"ELF"*", stripped"*) ;;
    *) fail "${exe#"$root"} is not a stripped ELF executable: $info" ;;
  esac
  # Control-flow protection needs every object linked in to have been built
  # with it, and Debian 12's C start-up files are not. The keeper calls no
  # function whose size the compiler cannot check itself, so nothing of it
  # is left to fortify.
  skip=(--nocfprotection)
  [ "${exe##*/}" = tarsel-keep-output ] && skip+=(--nofortify)
  hardening-check "${skip[@]}" "$exe" >"$root/hardening.txt" || {
    cat "$root/hardening.txt" >&2
    fail "hardening-check ${exe#"$root"}"
  }
done

# ---------------------------------------------------------------- versions

version="$(dpkg-deb -f "$deb" Version)"
plist="$(grep -A1 CFBundleShortVersionString "$lib/Contents/Info.plist" | sed -n 's:.*<string>\(.*\)</string>.*:\1:p')"
release="$(grep -m1 -o '<release version="[^"]*"' "$usr/share/metainfo/$id.metainfo.xml" | cut -d'"' -f2)"
changelog="$(zcat "$usr/share/doc/tarsel-session-converter/changelog.gz" | head -n1 | sed -n 's/^tarsel-session-converter (\([^)]*\)).*/\1/p')"
[ -n "$version" ] && [ "$plist" = "$version" ] && [ "$release" = "$version" ] && [ "$changelog" = "$version" ] ||
  fail "versions disagree: package '$version', Info.plist '$plist', metainfo '$release', changelog '$changelog'"

# The metainfo names the installed desktop entry and the types it opens.
metainfo="$usr/share/metainfo/$id.metainfo.xml"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launchable is not $id.desktop"
desktop_types="$(sed -n 's/^MimeType=//p' "$usr/share/applications/$id.desktop" | tr ';' '\n' | sed '/^$/d' | sort)"
provided_types="$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$metainfo" | sort)"
[ -n "$desktop_types" ] && [ "$desktop_types" = "$provided_types" ] ||
  fail "metainfo provides '$provided_types', the desktop entry opens '$desktop_types'"

# ---------------------------------------------------------------- validators

desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
man --warnings -l "$usr/share/man/man1/tarsel-session-converter.1.gz" >/dev/null 2>"$root/man.txt" || true
[ ! -s "$root/man.txt" ] || {
  cat "$root/man.txt" >&2
  fail "the manual page has formatting warnings"
}

lintian --tag-display-limit 0 "$deb" >"$root/lintian.txt" 2>&1 || true
cat "$root/lintian.txt"
if grep -q '^[EW]: ' "$root/lintian.txt"; then
  fail "lintian reports errors or warnings"
fi

# ---------------------------------------------------------------- self-test

export HOME="$root/home" XDG_STATE_HOME="$root/state" XDG_CACHE_HOME="$root/cache" XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data" TARSEL_DEMO_DELAY_MS=0
state="$(timeout 120 "$usr/bin/tarsel-session-converter" \
  --selftest "$source/samples/Demo Song.ptx" --selftest "$source/samples/Live Set.ptx" \
  --selftest-convert --snapshot "$root/shot.png" 2>/dev/null)" || true
echo "state: $state"
case "$state" in
  *'Demo Song.ptx","converted"]'*'Live Set.ptx","converted"]'*) ;;
  *) fail "unexpected state line from the installed application" ;;
esac
[ "$(head -c 8 "$root/shot.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG snapshot"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $deb" >&2
  exit 1
fi
echo "package ok: $deb"
