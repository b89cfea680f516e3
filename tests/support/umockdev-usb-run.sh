#!/bin/sh
# Runs a test inside umockdev's preload library, which must come first in the process to
# see its calls; the address sanitizer would otherwise refuse to start after it.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" exec umockdev-wrapper "$@"
