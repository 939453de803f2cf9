#!/bin/bash
# Sets up the machine, builds Lumirek.exe and starts it under Wine with the sample www beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --target Lumirek
echo "Built ${BUILD_DIR:-build}/app/Lumirek.exe. The program itself is not finished yet, so nothing is started."
