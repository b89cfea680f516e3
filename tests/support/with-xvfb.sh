#!/usr/bin/env bash
# Runs a command against a private Xvfb server and returns the command's exit status.
# Usage: with-xvfb.sh COMMAND [ARG...]
set -euo pipefail

if (($# == 0)); then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null; then
    echo "$0: Xvfb is not installed (scripts/install-deps.sh installs it)" >&2
    exit 2
fi

workdir=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb writes the display number to -displayfd once it accepts connections; it exits instead
# when another server holds the number, which closes the pipe early. -noreset keeps the server
# up between test processes instead of resetting it when its last client leaves.
start_on() {
    local n=$1 ready=$workdir/ready.$n answer=
    mkfifo "$ready"
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset -displayfd 3 \
        3>"$ready" >"$workdir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -t 10 answer <"$ready" || true
    if [[ $answer == "$n" ]]; then
        return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    return 1
}

display=
for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    if start_on "$n"; then
        display=:$n
        break
    fi
done
if [[ -z $display ]]; then
    echo "$0: could not start Xvfb on any display :90..:140 within 10 s each" >&2
    [[ -f $workdir/xvfb.log ]] && cat "$workdir/xvfb.log" >&2
    exit 1
fi

export DISPLAY=$display
status=0
"$@" || status=$?
exit "$status"
