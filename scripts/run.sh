#!/usr/bin/env bash
# Installs what the tool needs, builds it (without its tests) and starts it. Without a printer
# on the parallel port, the printer simulator built beside the tool answers in its place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sets=(tool)
[ -n "${DISPLAY:-}" ] || sets+=(headless)
"$root/scripts/install-deps.sh" "${sets[@]}"
"$root/scripts/build.sh" tool update
tool="$root/build/tool/bin/update"
if [ -z "${DISPLAY:-}" ]; then
  # The line names the display the virtual server took, and the tool's own process id.
  exec "$root/tests/support/with-xvfb.sh" bash -c 'echo "No DISPLAY: the tool runs on the virtual display $DISPLAY, which is not shown. Screenshot: import -display $DISPLAY -window root window.png   Stop: Ctrl+C, or kill $$" >&2
exec "$0"' "$tool"
fi
exec "$tool"
