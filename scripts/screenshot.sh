#!/usr/bin/env bash
# Takes the main window's screenshot under Xvfb: runs the headless demo (the
# window after its first uploads) and keeps the window's part of the virtual
# screen as docs/main-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/demo-check.sh "$@"
mkdir -p docs
# Xvfb has no window manager: the window sits at the top left corner.
convert demo/screenshot.png -crop 904x548+0+0 +repage docs/main-window.png
echo "screenshot: docs/main-window.png"
