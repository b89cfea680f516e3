#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test three ways:
# plain, with AddressSanitizer + UndefinedBehaviorSanitizer, and with ThreadSanitizer;
# then builds the Debian package and checks it with lintian.
#   test.sh [plain|asan|tsan|package]...   (default: all four)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test

export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Qt is not built with ThreadSanitizer: its own thread pool and locks are invisible to it,
# so only what instrumented code (ours) does is checked.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1
export QT_QPA_PLATFORM=offscreen

run_flavour() {
  local flavour=$1 build="$root/build/$1"
  echo "=== $flavour ==="
  "$root/scripts/build.sh" "$flavour"
  # Sanitizer runtimes need a fixed address layout on kernels with wide ASLR.
  local launcher=()
  [ "$flavour" = plain ] || launcher=(setarch "$(uname -m)" -R)
  (cd "$build" && "${launcher[@]}" ctest --output-on-failure -j "$(nproc)" -LE x11 --timeout 900)
  (cd "$build" && "${launcher[@]}" "$root/tests/support/with-xvfb.sh" \
      env -u QT_QPA_PLATFORM ctest --output-on-failure -L x11 --timeout 300)
}

flavours=("$@")
[ ${#flavours[@]} -gt 0 ] || flavours=(plain asan tsan package)
for flavour in "${flavours[@]}"; do
  if [ "$flavour" = package ]; then
    echo "=== package ==="
    "$root/scripts/package.sh"
  else
    run_flavour "$flavour"
  fi
done
