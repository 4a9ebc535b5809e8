#!/usr/bin/env bash
# Builds Vantri (release), compiles the bundled example examples/hello.adb
# and runs it.
set -euo pipefail
cd "$(dirname "$0")"
.ci/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=OFF >/dev/null
cmake --build build
mkdir -p out
# The compiler reads INTERP.DIC from the current folder.
build/src/vantri examples/hello.adb out/hello.obj
build/src/interp/vantri-run out/hello.obj
