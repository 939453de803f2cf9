#!/bin/bash
# Sets up the machine, builds everything and runs every test under Wine. Non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
xvfb-run -a -s '-screen 0 1920x1080x24' tests/run-tests.sh "$BUILD_DIR" --output-on-failure "$@"
