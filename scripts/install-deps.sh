#!/usr/bin/env bash
# Installs the Debian packages of the named sets (default: tool):
#   build     compiling the tool
#   tool      build, and what the running tool needs (its fonts, its system error texts)
#   headless  a virtual display for the tool, and a way to take screenshots of it
#   package   build, and what making the Debian package and checking it with lintian need
#   test      all of the above, and what the tests and benchmarks need
#   install-deps.sh [build|tool|headless|package|test]...
set -euo pipefail
build=(g++ cmake ninja-build pkg-config qt6-base-dev libxcb1-dev libsystemd-dev libssl-dev)
tool=("${build[@]}" fonts-liberation fonts-wqy-microhei locales-all libc-l10n)
headless=(xvfb imagemagick)
package=("${build[@]}" dpkg-dev file lintian)
test=("${tool[@]}" "${headless[@]}" "${package[@]}"
  ccache clang-format libgtest-dev libgmock-dev libbenchmark-dev
  xdotool x11-utils openbox umockdev libumockdev-dev
  desktop-file-utils appstream shared-mime-info libglib2.0-bin xdg-utils man-db
  python3-dbusmock dbus-daemon librsvg2-bin at-spi2-core python3-pyatspi
  qemu-system-x86 busybox-static cpio srecord ansible-core)

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(tool)
packages=()
for set in "${sets[@]}"; do
  case "$set" in
    build) packages+=("${build[@]}") ;;
    tool) packages+=("${tool[@]}") ;;
    headless) packages+=("${headless[@]}") ;;
    package) packages+=("${package[@]}") ;;
    test) packages+=("${test[@]}") ;;
    *) echo "usage: $0 [build|tool|headless|package|test]..." >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The kernel test bed's kernel, unpacked into a cache rather than installed.
if [[ " ${sets[*]} " == *" test "* ]]; then
  "$(dirname "$0")/../tests/vm/fetch-kernel.sh"
fi
