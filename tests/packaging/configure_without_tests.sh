#!/usr/bin/env bash
# The tree configures with BUILD_TESTING=OFF, as the demo and release presets
# build it: nothing outside the tests may need a test's target or GoogleTest.
# Usage: configure_without_tests.sh SOURCE_DIR CMAKE C_COMPILER CXX_COMPILER GENERATOR MAKE_PROGRAM
set -euo pipefail
source=$1 cmake=$2 cc=$3 cxx=$4 generator=$5 make_program=$6
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vq-without-tests.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if "$cmake" -S "$source" -B "$scratch" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
       -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF >"$scratch.log" 2>&1; then
    rm -f "$scratch.log"
else
    cat "$scratch.log"
    rm -f "$scratch.log"
    exit 1
fi
tests=$("$(dirname "$cmake")/ctest" --test-dir "$scratch" -N | sed -n 's/^Total Tests: //p')
[ "${tests:-0}" -eq 0 ] || { echo "FAIL: $tests tests configured with BUILD_TESTING=OFF"; exit 1; }
echo "ok: configures without the tests"
