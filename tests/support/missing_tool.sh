#!/bin/sh
# What a test does when a tool it needs is missing: says so and skips
# (status 77, which ctest shows as a skip), but fails under CI=true, where
# every tool the tests use must be installed.
# Usage: missing_tool.sh TOOL WHAT-IS-NOT-CHECKED
echo "$1 not found: $2 not checked"
if [ "${CI:-}" = true ]; then
  echo "CI=true: a missing tool fails the run"
  exit 1
fi
exit 77
