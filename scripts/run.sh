#!/usr/bin/env bash
# Installs what the tool needs, builds it and starts it. Without a printer on the
# parallel port, the printer simulator built beside the tool answers in its place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" plain update
tool="$root/build/plain/bin/update"
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display (DISPLAY is unset): starting the tool on a virtual one." >&2
  exec "$root/tests/support/with-xvfb.sh" "$tool"
fi
exec "$tool"
