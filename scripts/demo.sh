#!/usr/bin/env bash
# Tarnvik demo on one machine (Debian 12): installs what is missing, builds,
# creates demo/ with a copy of the program, its configPDV.txt and a store
# database holding one day of sales and withdrawals not yet sent, starts the
# demo franchise web service and Tarnvik, and leaves both running until
# Ctrl-C. Watch the sales arrive at the service's page.
#
# Without a display ($DISPLAY empty) Tarnvik runs on a virtual one and a
# screenshot is saved to demo/screenshot.png after about 20 s.
#
#   scripts/demo.sh [--no-install] [--no-build] [--build-dir DIR] [--port N]
#                   [--headless] [--check] [-- SERVER OPTIONS]
#
# Options after "--" go to the demo server, e.g. faults to watch Tarnvik
# keep its pending rows until the service really takes them:
#   scripts/demo.sh -- --drop 0.3 --fail-500 0.2 --slow 300
# --check runs scripts/demo-check.sh (headless, bounded, exit status).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source-path=SCRIPTDIR source=demo/lib.sh
. "$ROOT/scripts/demo/lib.sh"

INSTALL=1
BUILD=1
SERVER_ARGS=()
while [ $# -gt 0 ]; do
    case "$1" in
    --no-install) INSTALL=0 ;;
    --no-build) BUILD=0 ;;
    --build-dir) BUILD_DIR="$(cd "$2" && pwd)"; shift ;;
    --port) DEMO_PORT="$2"; shift ;;
    --headless) DEMO_HEADLESS=1 ;;
    --check) shift; exec "$ROOT/scripts/demo-check.sh" "$@" ;;
    --) shift; SERVER_ARGS=("$@"); break ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) demo_die "unknown option $1 (see --help)" ;;
    esac
    shift
done
# A fixed port by default, so the page's address stays the same between runs.
DEMO_PORT="${DEMO_PORT:-8765}"
demo_defaults

[ "$INSTALL" = 1 ] && demo_install_deps
[ "$BUILD" = 1 ] && demo_build
HEADLESS=0
if [ -z "${DISPLAY:-}" ] || [ "${DEMO_HEADLESS:-0}" = 1 ]; then
    HEADLESS=1
    demo_need_import || demo_say "no screenshot: imagemagick could not be installed"
fi

trap 'demo_stop_all' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

demo_prepare
demo_start_server
demo_write_config
demo_start_tarnvik

cat <<EOF

  Tarnvik is running in $DEMO_DIR as the store's server terminal (TERMINAL 1)
  of franchise KOVRA, branch 1. Within a few seconds it uploads the day's
  40 sales and 5 withdrawals.

  What the franchise received:  $DEMO_URL   (or ${DEMO_URL}received.json)
  Receive clients and products: button "Receber Dados" (or wait for the
  179 s countdown); it fills produtos/clientes and writes
  $DEMO_DIR/listagemCSV.txt.
  Supervisor password (Reenviar Vendas / Reenviar Sangrias): 4321
  Administrator password (Manutenção): demo-admin

  Ctrl-C stops Tarnvik and the demo server.

EOF

if [ "$HEADLESS" = 1 ]; then
    for _ in $(seq 1 20); do
        demo_tarnvik_running || break
        sleep 1
    done
    if demo_tarnvik_running; then demo_screenshot || true; fi
fi

while demo_tarnvik_running; do
    sleep 1
done
demo_say "Tarnvik ended (log: $DEMO_DIR/tarnvik.log)"
