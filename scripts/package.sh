#!/usr/bin/env bash
# Builds the Debian package of the tool into build/package: the tool built for /usr
# without tests, its dependencies taken from the binaries by CPack.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" package
"$root/scripts/build.sh" package
(cd "$root/build/package" && cpack -G DEB)
