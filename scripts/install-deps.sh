#!/usr/bin/env bash
# Installs every Debian package the build, the tool and its tests need.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config ccache clang-format
  qt6-base-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils imagemagick openbox
  fonts-liberation fonts-wqy-microhei locales-all libc-l10n
  umockdev libumockdev-dev libsystemd-dev
  desktop-file-utils appstream python3-dbusmock dbus-daemon dpkg-dev file librsvg2-bin
  qemu-system-x86 busybox-static cpio
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The kernel test bed's kernel, unpacked into a cache rather than installed.
"$(dirname "$0")/../tests/vm/fetch-kernel.sh"
