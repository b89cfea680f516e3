#!/usr/bin/env bash
# Fetches Debian's kernel for the kernel test bed from the package that linux-image-amd64
# (of version $UPDATE_VM_KERNEL_VERSION, if set) names, without installing it: the kernel
# image, and the test bed's modules with every module they need in the order they load,
# unpacked into the cache folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/kernel-cache.sh"
cache=$UPDATE_VM_KERNEL_DIR
if [ -f "$cache/vmlinuz" ] && [ "$(cat "$cache/wanted" 2>/dev/null)" = "$UPDATE_VM_MODULES" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Package lists that predate the kernel's last update name a file the mirror no longer has.
download() {
  apt-get download "$@" && return
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  apt-get download "$@"
}

download "linux-image-amd64${UPDATE_VM_KERNEL_VERSION:+=$UPDATE_VM_KERNEL_VERSION}"
package=$(dpkg-deb -f linux-image-amd64_*.deb Depends | grep -o 'linux-image-[^ ,]*' | head -n 1)
download "$package"
dpkg-deb -x "$package"_*.deb root
release=$(ls root/lib/modules)
modules=root/lib/modules/$release
busybox depmod -b root "$release"

# Each module after the modules it needs.
declare -A path_of needs loaded
while IFS=: read -r module dependencies; do
  name=${module##*/}
  name=${name%.ko}
  path_of[$name]=$module
  needs[$name]=$dependencies
done <"$modules/modules.dep"
order=()
load() {
  local name=$1 dependency
  [ -n "${loaded[$name]:-}" ] && return
  [ -n "${path_of[$name]:-}" ] || { echo "no module $name in $package" >&2; exit 1; }
  loaded[$name]=1
  for dependency in ${needs[$name]}; do
    dependency=${dependency##*/}
    load "${dependency%.ko}"
  done
  order+=("$name")
}
for name in $UPDATE_VM_MODULES; do
  load "$name"
done

mkdir -p new/modules
cp "root/boot/vmlinuz-$release" new/vmlinuz
for name in "${order[@]}"; do
  cp "$modules/${path_of[$name]}" new/modules/
  echo "$name.ko" >>new/modules/load
done
echo "$package $(dpkg-deb -f "$package"_*.deb Version)" >new/release
echo "$UPDATE_VM_MODULES" >new/wanted
mkdir -p "$(dirname "$cache")"
rm -rf "$cache"
mv new "$cache"
echo "Kernel test bed: $(cat "$cache/release") in $cache"
