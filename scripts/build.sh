#!/bin/bash
# Configures and builds everything (the program, the tests, the benchmarks) in BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-posix.cmake >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" "$@"
