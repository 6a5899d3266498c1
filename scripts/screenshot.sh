#!/usr/bin/env bash
# Takes the main window's screenshots under Xvfb and keeps the window's part
# of the virtual screen:
#   docs/main-window.png          the headless demo after its first uploads
#                                 (nothing pending any more)
#   docs/main-window-pending.png  the same store while the franchise service
#                                 refuses every upload: the backlog line
#                                 counts the waiting rows and turns red once
#                                 the oldest is more than an hour old
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/demo-check.sh "$@"
mkdir -p docs
# The window opens centred on the screen, and Xvfb has no window manager to
# add a frame: the window is the screen's middle 904 x 548.
convert demo/screenshot.png -gravity center -crop 904x548+0+0 +repage docs/main-window.png
echo "screenshot: docs/main-window.png"

rm -f demo/screenshot.png
timeout 40 ./scripts/demo.sh "$@" --no-install --no-build --headless --port 0 -- --fail-500 1 \
    >/dev/null 2>&1 || true
[ -f demo/screenshot.png ] || { echo "no screenshot of the pending backlog" >&2; exit 1; }
convert demo/screenshot.png -gravity center -crop 904x548+0+0 +repage docs/main-window-pending.png
echo "screenshot: docs/main-window-pending.png"
