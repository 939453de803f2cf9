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
# Now and then Wine fails to start a test's process at all (the test fails within a hundredth of
# a second and prints nothing); such a test gets one more run. A test that fails twice fails.
xvfb-run -a -s '-screen 0 1920x1080x24' tests/run-tests.sh "$BUILD_DIR" --output-on-failure \
  --repeat until-pass:2 "$@" || status=1
exit $status
