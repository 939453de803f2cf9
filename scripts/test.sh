#!/bin/bash
# Sets up the machine, builds everything, checks the C++ formatting and runs every test under
# Wine. Non-zero on any failure; the tests run even when the formatting check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
status=0
scripts/check_format.sh || status=1
# A test that fails gets one more run, for the one failure whose cause is still unknown: now and
# then Wine fails to start a test's process at all (the test fails within a hundredth of a second
# and prints nothing, not even a message of Wine's). Prefixes are never booted twice nor taken
# half made (cmake/wine-prefix.sh), so their set-up needs no second run. A test that fails twice
# fails.
# The tests run in parallel, one per core; those that need the desktop alone take it in turn
# (RESOURCE_LOCK desktop, tests/CMakeLists.txt).
xvfb-run -a -s '-screen 0 1920x1080x24' tests/run-tests.sh "$BUILD_DIR" --output-on-failure \
  --parallel "$(nproc)" --repeat until-pass:2 "$@" || status=1
exit $status
