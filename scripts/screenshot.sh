#!/usr/bin/env bash
# Takes the main window's screenshot under Xvfb: runs the headless demo (the
# window after its first uploads) and keeps the picture as
# docs/main-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/demo-check.sh "$@"
mkdir -p docs
cp demo/screenshot.png docs/main-window.png
echo "screenshot: docs/main-window.png"
