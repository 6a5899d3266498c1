#!/usr/bin/env bash
# Chaos run: the real program drains a backlog of sales to the demo franchise
# web service while the service drops answers, fails with 500, answers with
# HTML and answers slowly, and the program itself is killed with SIGKILL at
# random moments and started again each time. At the end every sale must be
# synchronised in the store database with the web number the service gave
# it, and the service must hold each sale once. Prints the figures; exit
# status 0 only when nothing was lost or mismatched.
#
#   scripts/chaos.sh [--short] [--sales N] [--kills K] [--seed S]
#                    [--build-dir DIR] [--no-build] [--timeout S]
#                    [-- SERVER OPTIONS]
#
# Default: 500 sales, 30 kills. --short: 60 sales, 5 kills (CI). The
# service's faults default to --drop 0.1 --fail-500 0.1 --non-json 0.1
# --slow 100; options after "--" replace them. --timeout bounds the drain
# after the last kill (default 600 s, 180 s with --short). The same seed
# gives the same kill delays and the same fault draws.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source-path=SCRIPTDIR source=demo/lib.sh
. "$ROOT/scripts/demo/lib.sh"

SALES=500
KILLS=30
SEED=14
BUILD=1
TIMEOUT=""
SHORT=0
SERVER_ARGS=()
while [ $# -gt 0 ]; do
    case "$1" in
    --short) SHORT=1 ;;
    --sales) SALES="$2"; shift ;;
    --kills) KILLS="$2"; shift ;;
    --seed) SEED="$2"; shift ;;
    --build-dir) BUILD_DIR="$(cd "$2" && pwd)"; shift ;;
    --no-build) BUILD=0 ;;
    --timeout) TIMEOUT="$2"; shift ;;
    --) shift; SERVER_ARGS=("$@"); break ;;
    -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) demo_die "unknown option $1 (see --help)" ;;
    esac
    shift
done
if [ "$SHORT" = 1 ]; then
    SALES=60
    KILLS=5
fi
[ -n "$TIMEOUT" ] || TIMEOUT=$([ "$SHORT" = 1 ] && echo 180 || echo 600)
for n in "$SALES" "$KILLS" "$SEED" "$TIMEOUT"; do
    [[ "$n" =~ ^[0-9]+$ ]] || demo_die "--sales, --kills, --seed and --timeout take whole numbers"
done
[ "$SALES" -ge 1 ] || demo_die "--sales needs at least one sale"
[ "${#SERVER_ARGS[@]}" -gt 0 ] ||
    SERVER_ARGS=(--drop 0.1 --fail-500 0.1 --non-json 0.1 --slow 100)
SERVER_ARGS+=(--seed "$SEED")
RANDOM=$SEED

DEMO_DIR="${DEMO_DIR:-$ROOT/demo-chaos}"
demo_defaults
if [ "$BUILD" = 1 ]; then demo_build; fi

trap 'demo_stop_all' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---------------------------------------------------------------- the store
demo_prepare

# The demo day's sales are the models: the backlog is made of copies of
# them, numbered on from the last one, with their items and card payments,
# in one EXECUTE BLOCK. A backlog smaller than the day drops its last sales.
columns() {
    demo_sql_rows "select trim(rdb\$field_name) from rdb\$relation_fields
        where rdb\$relation_name = '$1' order by rdb\$field_position;" | paste -sd, -
}
# The column list of $1 as a select list: column $2 replaced by :$3 (and
# column $4 by :$5).
select_list() {
    local list=",$1,"
    list="${list/,$2,/,:$3,}"
    [ -z "${4:-}" ] || list="${list/,$4,/,:$5,}"
    list="${list#,}"
    echo "${list%,}"
}
seed_backlog() {
    local sales items cards
    sales="$(columns VENDAS)"
    items="$(columns VENDAPRODUTOS)"
    cards="$(columns VENDASCARTAO)"
    [ -n "$sales" ] && [ -n "$items" ] && [ -n "$cards" ] || demo_die "cannot read the sales columns"
    cat >"$DEMO_DIR/backlog.sql" <<EOF
SET TERM ^ ;
EXECUTE BLOCK AS
    DECLARE first_fat INTEGER;
    DECLARE last_fat INTEGER;
    DECLARE models INTEGER;
    DECLARE i INTEGER = 1;
    DECLARE src INTEGER;
    DECLARE nf INTEGER;
    DECLARE ctl INTEGER;
    DECLARE c INTEGER;
BEGIN
    SELECT MIN(NUM_FAT), MAX(NUM_FAT), COUNT(*) FROM VENDAS INTO :first_fat, :last_fat, :models;
    SELECT COALESCE(MAX(CONTROLE), 0) FROM VENDASCARTAO INTO :ctl;
    DELETE FROM VENDASCARTAO WHERE NUM_FAT >= :first_fat + $SALES;
    DELETE FROM VENDAPRODUTOS WHERE NUM_FAT >= :first_fat + $SALES;
    DELETE FROM VENDAS WHERE NUM_FAT >= :first_fat + $SALES;
    WHILE (i <= $SALES - models) DO
    BEGIN
        src = first_fat + MOD(i - 1, models);
        nf = last_fat + i;
        INSERT INTO VENDAS ($sales)
            SELECT $(select_list "$sales" NUM_FAT nf) FROM VENDAS WHERE NUM_FAT = :src;
        INSERT INTO VENDAPRODUTOS ($items)
            SELECT $(select_list "$items" NUM_FAT nf) FROM VENDAPRODUTOS WHERE NUM_FAT = :src;
        FOR SELECT CONTROLE FROM VENDASCARTAO WHERE NUM_FAT = :src INTO :c DO
        BEGIN
            ctl = ctl + 1;
            INSERT INTO VENDASCARTAO ($cards)
                SELECT $(select_list "$cards" CONTROLE ctl NUM_FAT nf)
                FROM VENDASCARTAO WHERE CONTROLE = :c;
        END
        i = i + 1;
    END
END^
SET TERM ; ^
COMMIT;
EOF
    if ! isql-fb -q -bail -i "$DEMO_DIR/backlog.sql" "$DEMO_DIR/pos.fdb" >"$DEMO_DIR/backlog.log" 2>&1; then
        cat "$DEMO_DIR/backlog.log" >&2
        demo_die "could not seed the backlog"
    fi
}
seed_backlog
PENDING_AT_START="$(demo_sql_value 'select count(*) from vendas where sincroniza = 0;')"
[ "$PENDING_AT_START" = "$SALES" ] ||
    demo_die "the store holds $PENDING_AT_START pending sales, expected $SALES"
WITHDRAWALS="$(demo_sql_value 'select count(*) from sangria where sincroniza = 0;')"
demo_say "backlog: $SALES sales and $WITHDRAWALS withdrawals pending"

demo_start_server
demo_write_config

# ---------------------------------------------------------------- the run
# The real program, without a display: Qt's offscreen platform.
start_agent() {
    # shellcheck disable=SC2086 # DEMO_LOCALE is a list of assignments
    (cd "$DEMO_DIR" && demo_tarnvik_env && exec env QT_QPA_PLATFORM=offscreen $DEMO_LOCALE ./tarnvik) \
        >>"$DEMO_DIR/tarnvik.log" 2>&1 &
    TARNVIK_PID=$!
}

# Sales the service has taken so far (one "num_fat_web" per sale held).
received_sales() {
    local body
    body="$(demo_http_get /received.json 2>/dev/null)" || {
        echo "?"
        return
    }
    grep -c '"num_fat_web":' <<<"$body" || true
}
sale_posts() { grep -c 'POST /delphi/vendaspdv/' "$DEMO_DIR/demo-server.log" || true; }
upload_posts() { grep -cE 'POST /delphi/(vendaspdv|sangriaspdv)/' "$DEMO_DIR/demo-server.log" || true; }

# A delay of 0 to 3 s, drawn from the seeded generator.
random_delay() {
    local ms=$(((RANDOM * 32768 + RANDOM) % 3000))
    printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}

# Waits (at most 120 s) until the program started last has sent a sale, so
# that a kill lands in the middle of the work and not during its start.
# Once the service holds every sale, any moment will do.
wait_for_a_send() {
    local before=$1
    for _ in $(seq 1 1200); do
        [ "$(sale_posts)" -gt "$before" ] && return 0
        [ "$(received_sales)" = "$SALES" ] && return 0
        demo_tarnvik_running || return 0
        sleep 0.1
    done
}

# A program that ended without being killed is counted (a failure) and
# started again.
DIED_BY_ITSELF=0
restarted_after_death() {
    demo_tarnvik_running && return 1
    DIED_BY_ITSELF=$((DIED_BY_ITSELF + 1))
    wait "$TARNVIK_PID" 2>/dev/null || true
    start_agent
}

START=$SECONDS
: >"$DEMO_DIR/tarnvik.log"
start_agent
demo_say "Tarnvik started offscreen (pid $TARNVIK_PID); $KILLS kills to come"
KILLS_DONE=0
KILLS_MID_DRAIN=0
while [ "$KILLS_DONE" -lt "$KILLS" ]; do
    wait_for_a_send "$(sale_posts)"
    sleep "$(random_delay)"
    restarted_after_death && continue
    seen="$(received_sales)"
    kill -9 "$TARNVIK_PID"
    wait "$TARNVIK_PID" 2>/dev/null || true
    KILLS_DONE=$((KILLS_DONE + 1))
    [ "$seen" != "$SALES" ] && KILLS_MID_DRAIN=$((KILLS_MID_DRAIN + 1))
    demo_say "kill $KILLS_DONE at $((SECONDS - START)) s: the service held $seen of $SALES sales"
    start_agent
done

# Then the program is left alone until the service holds every sale and
# every withdrawal and no upload arrived for a few quiet seconds (a lost
# answer makes the program send a row once more).
DRAIN_START=$SECONDS
QUIET_NEEDED=4
POSTS_SEEN=0
LAST_POST_AT=$SECONDS
DRAINED=0
while [ $((SECONDS - DRAIN_START)) -lt "$TIMEOUT" ]; do
    sleep 1
    restarted_after_death && continue
    posts="$(upload_posts)"
    if [ "$posts" != "$POSTS_SEEN" ]; then
        POSTS_SEEN="$posts"
        LAST_POST_AT=$SECONDS
    fi
    if [ "$(received_sales)" = "$SALES" ] && [ $((SECONDS - LAST_POST_AT)) -ge "$QUIET_NEEDED" ]; then
        DRAINED=1
        break
    fi
done
ELAPSED=$((SECONDS - START))
demo_stop_tarnvik
RECEIVED="$(demo_http_get /received.json 2>/dev/null || true)"
demo_stop_server

# ---------------------------------------------------------------- verdict
# The service's view: one line "num_fat web times" per sale it holds.
SERVER_SALES="$(awk -F'"' '
    /"num_fat":/ {n = $4}
    /"num_fat_web":/ {w = $3; gsub(/[^0-9]/, "", w)}
    /"recebida_vezes":/ {t = $3; gsub(/[^0-9]/, "", t); if (n != "") print n, w, t; n = ""}' \
    <<<"$RECEIVED" | sort)"
HELD="$(grep -c . <<<"$SERVER_SALES" || true)"
HELD_DISTINCT="$(cut -d' ' -f1 <<<"$SERVER_SALES" | grep . | sort -u | grep -c . || true)"
DUPLICATES_HELD=$((HELD - HELD_DISTINCT))
RESENT="$(awk '$3 > 1 {n += $3 - 1} END {print n + 0}' <<<"$SERVER_SALES")"
SALES_RESENT="$(awk '$3 > 1 {n++} END {print n + 0}' <<<"$SERVER_SALES")"
SENDS="$(sale_posts)"

SERVER_PAIRS="$(awk '{print $1, $2}' <<<"$SERVER_SALES" | sort)"
DB_PAIRS="$(demo_sql_rows 'select num_fat, num_fat_web from vendas where sincroniza = 1;' | sort)"
PENDING="$(demo_sql_value 'select count(*) from vendas where sincroniza = 0;')"
SYNCED="$(demo_sql_value 'select count(*) from vendas where sincroniza = 1;')"
OTHER_STATE="$(demo_sql_value 'select count(*) from vendas where sincroniza is distinct from 0 and sincroniza is distinct from 1;')"
# Lost: a sale of the store that is not synchronised with the web number the
# service holds for it, or that the service does not hold at all.
MISMATCHED="$(comm -3 <(echo "$SERVER_PAIRS") <(echo "$DB_PAIRS") | grep -c . || true)"
DB_ALL="$(demo_sql_rows 'select num_fat from vendas;' | sort)"
NOT_HELD="$(comm -23 <(echo "$DB_ALL") <(cut -d' ' -f1 <<<"$SERVER_SALES" | sort -u) | grep -c . || true)"
LOST=$((PENDING + OTHER_STATE + NOT_HELD))

W_PENDING="$(demo_sql_value 'select count(*) from sangria where sincroniza = 0;')"
W_SERVER="$(awk -F'"' '/"id":/ {print $4}' <<<"$RECEIVED" | sort -n)"
W_DB="$(demo_sql_rows 'select id from sangria where sincroniza = 1;' | sort -n)"

FAILURES=()
fail() { FAILURES+=("$*"); }
[ "$DRAINED" = 1 ] || fail "the service held $(received_sales 2>/dev/null || echo "?") of $SALES sales $TIMEOUT s after the last kill"
[ "$LOST" = 0 ] || fail "$LOST sales lost: $PENDING pending, $OTHER_STATE in another state, $NOT_HELD not held by the service"
[ "$MISMATCHED" = 0 ] || fail "$MISMATCHED differences between the store's web numbers and the service's:
$(diff <(echo "$SERVER_PAIRS") <(echo "$DB_PAIRS") | head -n 10)"
[ "$HELD" = "$SALES" ] || fail "the service holds $HELD sales, the store has $SALES"
[ "$DUPLICATES_HELD" = 0 ] || fail "the service holds $DUPLICATES_HELD sales twice"
[ "$W_PENDING" = 0 ] || fail "$W_PENDING withdrawals still pending"
[ "$W_SERVER" = "$W_DB" ] || fail "synchronised withdrawals differ from those the service holds"
[ "$DIED_BY_ITSELF" = 0 ] || fail "Tarnvik ended by itself $DIED_BY_ITSELF times"

cat <<EOF

=== Tarnvik chaos run ($ELAPSED s, seed $SEED, service: ${SERVER_ARGS[*]}) ===
  sales:       $SALES pending at start; synchronised $SYNCED, pending $PENDING
  kills:       $KILLS_DONE (SIGKILL), $KILLS_MID_DRAIN of them while sales were still on their way
  sends:       $SENDS sale requests for $SALES sales
  re-sent:     $SALES_RESENT sales taken again by the service ($RESENT extra receptions, same web number)
  duplicates:  $DUPLICATES_HELD sales held twice by the service
  lost rows:   $LOST
  mismatches:  $MISMATCHED web numbers differing between store and service
  withdrawals: $WITHDRAWALS pending at start, $W_PENDING pending at the end
  logs:        $DEMO_DIR/tarnvik.log, $DEMO_DIR/demo-server.log
EOF

if [ "${#FAILURES[@]}" -gt 0 ]; then
    echo
    echo "FAILED:"
    printf '  - %s\n' "${FAILURES[@]}"
    echo "--- last lines of tarnvik.log ---"
    tail -n 20 "$DEMO_DIR/tarnvik.log" || true
    exit 1
fi
echo
echo "PASSED"
