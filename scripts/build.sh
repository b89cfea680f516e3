#!/usr/bin/env bash
# Configures and builds one flavour of the project into build/<flavour>: everything,
# or only the targets named after it.
#   build.sh plain|asan|tsan|release|package|tool [TARGET...]
# tool is the program alone, without its tests, as scripts/run.sh starts it.
set -euo pipefail
flavour=${1:-plain}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
case "$flavour" in
  plain)   options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATE_SANITIZE=address -DUPDATE_BUILD_BENCHMARKS=OFF) ;;
  tsan)    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATE_SANITIZE=thread -DUPDATE_BUILD_BENCHMARKS=OFF) ;;
  release) options=(-DCMAKE_BUILD_TYPE=Release) ;;
  package) options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DUPDATE_BUILD_TESTS=OFF) ;;
  tool)    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATE_BUILD_TESTS=OFF) ;;
  *) echo "usage: $0 plain|asan|tsan|release|package|tool [TARGET...]" >&2; exit 2 ;;
esac
# A compiler cache shared by every checkout of the project makes rebuilds cheap.
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$root/build/$flavour" -G Ninja "${options[@]}"
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$root/build/$flavour" -j "$(nproc)" "${targets[@]}"
