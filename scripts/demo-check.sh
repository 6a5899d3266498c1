#!/usr/bin/env bash
# Runs the demo headless for a bounded time and checks its outcome (CI):
# every sale and withdrawal of the demo day reached the demo franchise web
# service, and the store database marks each one synchronised, every sale
# with the web number the service gave it. Exit status 0 only then.
#
#   scripts/demo-check.sh [--no-install] [--no-build] [--build-dir DIR]
#                         [--timeout S] [--with-receive] [-- SERVER OPTIONS]
#
# The automatic receive run (clients, products, price list) comes only at
# the end of the 179 s countdown, so by default it is reported, not
# required. --with-receive waits for it (timeout 300 s unless given) and
# also requires produtos and clientes filled and demo/listagemCSV.txt
# written. Options after "--" go to the demo server (e.g. --drop 0.2).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source-path=SCRIPTDIR source=demo/lib.sh
. "$ROOT/scripts/demo/lib.sh"

INSTALL=1
BUILD=1
TIMEOUT=""
WITH_RECEIVE=0
SERVER_ARGS=()
while [ $# -gt 0 ]; do
    case "$1" in
    --no-install) INSTALL=0 ;;
    --no-build) BUILD=0 ;;
    --build-dir) BUILD_DIR="$(cd "$2" && pwd)"; shift ;;
    --timeout) TIMEOUT="$2"; shift ;;
    --with-receive) WITH_RECEIVE=1 ;;
    --) shift; SERVER_ARGS=("$@"); break ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) demo_die "unknown option $1 (see --help)" ;;
    esac
    shift
done
if [ -z "$TIMEOUT" ]; then
    if [ "$WITH_RECEIVE" = 1 ]; then TIMEOUT=300; else TIMEOUT=90; fi
fi
[[ "$TIMEOUT" =~ ^[0-9]+$ ]] || demo_die "--timeout needs whole seconds"
demo_defaults
DEMO_HEADLESS=1
SCREENSHOT_AFTER=20

[ "$INSTALL" = 1 ] && demo_install_deps
[ "$BUILD" = 1 ] && demo_build
demo_need_import || demo_say "no screenshot: imagemagick could not be installed"

trap 'demo_stop_all' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

demo_prepare
SALES_EXPECTED="$(demo_sql_value 'select count(*) from vendas where sincroniza = 0;')"
WITHDRAWALS_EXPECTED="$(demo_sql_value 'select count(*) from sangria where sincroniza = 0;')"
if [ "$SALES_EXPECTED" -eq 0 ] || [ "$WITHDRAWALS_EXPECTED" -eq 0 ]; then
    demo_die "the demo database holds no pending sales or withdrawals"
fi

demo_start_server
demo_write_config
demo_start_tarnvik

# Price list lines the receive run must write: the product count the demo
# server logged when it answered.
products_sent() {
    sed -n 's/.* \([0-9][0-9]*\) products for branch.*/\1/p' "$DEMO_DIR/demo-server.log" | tail -n 1
}

receive_done() {
    local expected
    expected="$(products_sent)"
    [ -n "$expected" ] && [ -f "$DEMO_DIR/listagemCSV.txt" ] &&
        [ "$(wc -l <"$DEMO_DIR/listagemCSV.txt")" -eq "$expected" ]
}

# Tarnvik posts to the upload routes only while something is pending, so
# once everything arrived a few quiet seconds mean the last acknowledgement
# was applied too (with faults, an answer may have been lost and the row is
# sent once more).
upload_posts() {
    grep -cE 'POST /delphi/(vendaspdv|sangriaspdv)/' "$DEMO_DIR/demo-server.log" || true
}
QUIET_NEEDED=4

START=$SECONDS
UPLOADED_AT=""
POSTS_SEEN=0
LAST_POST_AT=$SECONDS
SHOT=0
sales_seen="?"
withdrawals_seen="?"
while [ $((SECONDS - START)) -lt "$TIMEOUT" ]; do
    sleep 2
    demo_tarnvik_running || break
    read -r sales_seen withdrawals_seen <<<"$(demo_received_counts)"
    posts="$(upload_posts)"
    if [ "$posts" != "$POSTS_SEEN" ]; then
        POSTS_SEEN="$posts"
        LAST_POST_AT=$SECONDS
    fi
    if [ -z "$UPLOADED_AT" ] && [ "$sales_seen" = "$SALES_EXPECTED" ] &&
        [ "$withdrawals_seen" = "$WITHDRAWALS_EXPECTED" ]; then
        UPLOADED_AT=$((SECONDS - START))
        demo_say "all $SALES_EXPECTED sales and $WITHDRAWALS_EXPECTED withdrawals reached the service after ${UPLOADED_AT} s"
    fi
    if [ "$SHOT" = 0 ] && [ $((SECONDS - START)) -ge "$SCREENSHOT_AFTER" ]; then
        SHOT=1
        demo_screenshot || true
    fi
    # Done when the uploads are in and settled (and the receive run, when
    # required), and the screenshot is taken.
    if [ -n "$UPLOADED_AT" ] && [ "$SHOT" = 1 ] &&
        [ $((SECONDS - LAST_POST_AT)) -ge "$QUIET_NEEDED" ]; then
        if [ "$WITH_RECEIVE" = 0 ] || receive_done; then
            sleep 1
            break
        fi
    fi
done
TARNVIK_ALIVE=0
demo_tarnvik_running && TARNVIK_ALIVE=1
ELAPSED=$((SECONDS - START))
demo_stop_tarnvik

# ---------------------------------------------------------------- verdict
FAILURES=()
fail() { FAILURES+=("$*"); }

[ "$TARNVIK_ALIVE" = 1 ] || fail "Tarnvik ended by itself before the check was over"
[ -n "$UPLOADED_AT" ] ||
    fail "the service received $sales_seen of $SALES_EXPECTED sales and $withdrawals_seen of $WITHDRAWALS_EXPECTED withdrawals within $TIMEOUT s"

RECEIVED="$(demo_http_get /received.json 2>/dev/null || true)"
demo_stop_server

SALES_PENDING="$(demo_sql_value 'select count(*) from vendas where sincroniza = 0;')"
SALES_SYNCED="$(demo_sql_value 'select count(*) from vendas where sincroniza = 1 and num_fat_web is not null;')"
WITHDRAWALS_PENDING="$(demo_sql_value 'select count(*) from sangria where sincroniza = 0;')"
WITHDRAWALS_SYNCED="$(demo_sql_value 'select count(*) from sangria where sincroniza = 1;')"
[ "$SALES_PENDING" = 0 ] || fail "$SALES_PENDING sales are still pending in pos.fdb"
[ "$SALES_SYNCED" = "$SALES_EXPECTED" ] ||
    fail "pos.fdb marks $SALES_SYNCED of $SALES_EXPECTED sales synchronised with a web number"
[ "$WITHDRAWALS_PENDING" = 0 ] || fail "$WITHDRAWALS_PENDING withdrawals are still pending in pos.fdb"
[ "$WITHDRAWALS_SYNCED" = "$WITHDRAWALS_EXPECTED" ] ||
    fail "pos.fdb marks $WITHDRAWALS_SYNCED of $WITHDRAWALS_EXPECTED withdrawals synchronised"

# Each sale's NUM_FAT_WEB must be the number the service gave it.
SERVER_PAIRS="$(awk -F'"' '/"num_fat":/ {n = $4} /"num_fat_web":/ {gsub(/[^0-9]/, "", $3); print n, $3}' \
    <<<"$RECEIVED" | sort)"
DB_PAIRS="$(demo_sql_rows 'select num_fat, num_fat_web from vendas where num_fat_web is not null;' | sort)"
if [ -n "$UPLOADED_AT" ] && [ "$SERVER_PAIRS" != "$DB_PAIRS" ]; then
    fail "web numbers in pos.fdb differ from the service's acknowledgements:
$(diff <(echo "$SERVER_PAIRS") <(echo "$DB_PAIRS") | head -n 10)"
fi
SERVER_IDS="$(awk -F'"' '/"id":/ {print $4}' <<<"$RECEIVED" | sort -n)"
DB_IDS="$(demo_sql_rows 'select id from sangria where sincroniza = 1;' | sort -n)"
if [ -n "$UPLOADED_AT" ] && [ "$SERVER_IDS" != "$DB_IDS" ]; then
    fail "synchronised withdrawals in pos.fdb differ from those the service received"
fi

PRODUCTS="$(demo_sql_value 'select count(*) from produtos;')"
CLIENTS="$(demo_sql_value 'select count(*) from clientes;')"
STAMP="$(demo_sql_value 'select sincronizado_em from filial;')"
PRICE_LINES="-"
[ -f "$DEMO_DIR/listagemCSV.txt" ] && PRICE_LINES="$(wc -l <"$DEMO_DIR/listagemCSV.txt")"
if [ "$PRODUCTS" -gt 0 ] || [ "$CLIENTS" -gt 0 ]; then
    RECEIVE_TEXT="done: $PRODUCTS products, $CLIENTS clients, listagemCSV.txt $PRICE_LINES lines, branch stamped $STAMP"
else
    RECEIVE_TEXT="not run yet (it runs on \"Receber Dados\" or at the end of the 179 s countdown)"
fi
if [ "$WITH_RECEIVE" = 1 ]; then
    EXPECTED_PRODUCTS="$(products_sent)"
    [ -n "$EXPECTED_PRODUCTS" ] || fail "the receive run did not ask for products within $TIMEOUT s"
    [ -n "$EXPECTED_PRODUCTS" ] && [ "$PRODUCTS" != "$EXPECTED_PRODUCTS" ] &&
        fail "pos.fdb holds $PRODUCTS products, the service sent $EXPECTED_PRODUCTS"
    [ "$CLIENTS" -gt 0 ] || fail "the receive run stored no clients"
    [ "$PRICE_LINES" = "${EXPECTED_PRODUCTS:-x}" ] ||
        fail "listagemCSV.txt has $PRICE_LINES lines, expected ${EXPECTED_PRODUCTS:-?}"
fi

cat <<EOF

=== Tarnvik demo check ($ELAPSED s) ===
  sales:        $SALES_EXPECTED pending at start; service received $sales_seen; pos.fdb synchronised $SALES_SYNCED, pending $SALES_PENDING
  withdrawals:  $WITHDRAWALS_EXPECTED pending at start; service received $withdrawals_seen; pos.fdb synchronised $WITHDRAWALS_SYNCED, pending $WITHDRAWALS_PENDING
  uploads:      $([ -n "$UPLOADED_AT" ] && echo "complete after $UPLOADED_AT s" || echo INCOMPLETE)
  receive run:  $RECEIVE_TEXT
  screenshot:   $([ -f "$DEMO_DIR/screenshot.png" ] && echo "$DEMO_DIR/screenshot.png" || echo none)
  logs:         $DEMO_DIR/tarnvik.log, $DEMO_DIR/demo-server.log
EOF

if [ "${#FAILURES[@]}" -gt 0 ]; then
    echo
    echo "FAILED:"
    printf '  - %s\n' "${FAILURES[@]}"
    echo
    echo "--- last lines of tarnvik.log ---"
    tail -n 20 "$DEMO_DIR/tarnvik.log" || true
    echo "--- last lines of demo-server.log ---"
    tail -n 20 "$DEMO_DIR/demo-server.log" || true
    exit 1
fi
echo
echo "PASSED"
