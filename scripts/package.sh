#!/usr/bin/env bash
# Builds the Debian package of the tool into build/package: the tool built for /usr
# without tests, its dependencies taken from the binaries. A package that lintian reports an
# error or a warning on is refused.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" package
"$root/scripts/build.sh" package
rm -f "$root"/build/package/*.deb
(cd "$root/build/package" && cpack -G DEB)
lintian --fail-on error,warning "$root"/build/package/*.deb
