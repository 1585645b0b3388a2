#!/usr/bin/env bash
# Installs what is missing, builds, and starts Norvane Drive Desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DBUILD_TESTING=OFF
exec build/norvane-drive-desktop
