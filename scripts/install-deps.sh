#!/usr/bin/env bash
# Installs every Debian package the build, the application and the test suite need.
# Skips apt entirely when all of them are already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev-bin libegl-dev bubblewrap xdg-dbus-proxy
  nlohmann-json3-dev libicu-dev libplist-dev
  googletest libgtest-dev libgmock-dev
  xvfb xauth xdotool xclip dbus dbus-x11
  clang-format clang-tidy
  clang libclang-rt-14-dev libfuzzer-14-dev
  file dpkg-dev
  python3 e2fsprogs util-linux iproute2
  python3-gi gir1.2-glib-2.0 python3-dbus libglib2.0-bin x11-utils
  at-spi2-core gir1.2-atspi-2.0
  # The screen-reader tier: Orca itself, and pyatspi for its keyboard cases.
  orca python3-pyatspi
  shared-mime-info desktop-file-utils appstream lintian devscripts librsvg2-bin librsvg2-common
  weston
  # The desktop tier: a headless GNOME Shell session, its portal with the
  # GNOME and GTK backends (the file chooser), and Xwayland for X11 clients.
  gnome-shell xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-gtk xwayland
)

# Node and npm run the accessibility checker of the end-to-end tests; a
# machine that has npm already, from wherever, keeps its own.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run this script as root (or with sudo) to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# axe-core, from the npm registry at the version tests/a11y/package-lock.json
# fixes; installed again only when that version is not the one in place.
a11y="$(cd "$(dirname "$0")/.." && pwd)/tests/a11y"
locked="$(node -p "require('$a11y/package-lock.json').packages['node_modules/axe-core'].version")"
installed="$(node -p "try { require('$a11y/node_modules/axe-core/package.json').version } catch (e) { '' }")"
if [ "$locked" != "$installed" ]; then
  npm ci --prefix "$a11y" --no-audit --no-fund
fi
