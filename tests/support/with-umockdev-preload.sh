#!/bin/sh
# Runs a test under umockdev's preload, which sanitizer runtimes would otherwise refuse
# to follow in the library order.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
