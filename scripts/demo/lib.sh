# shellcheck shell=bash
# Shared steps of scripts/demo.sh and scripts/demo-check.sh (bash, sourced).
#
# The demo runs Tarnvik from its own folder demo/ (the program reads
# configPDV.txt beside its executable), against a local embedded Firebird
# database demo/pos.fdb holding one day of a store's sales, and against
# tarnvik-demo-server on 127.0.0.1.
#
# Callers set ROOT (source tree) and may set before demo_defaults:
#   BUILD_DIR   build folder (default $ROOT/build)
#   DEMO_DIR    demo folder (default $ROOT/demo; emptied on every run)
#   DEMO_PORT   port of the demo server (default 0: any free port; when a
#               given port is taken, a free one is used instead)

demo_defaults() {
    BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
    DEMO_DIR="${DEMO_DIR:-$ROOT/demo}"
    DEMO_PORT="${DEMO_PORT:-0}"
    SERVER_ARGS=("${SERVER_ARGS[@]}")
    SERVER_PID=""
    XVFB_PID=""
    TARNVIK_PID=""
    DEMO_URL=""
}

demo_say() { printf 'demo: %s\n' "$*"; }
demo_die() {
    printf 'demo: ERROR: %s\n' "$*" >&2
    exit 1
}

demo_sudo() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

demo_install_deps() {
    demo_say "installing the Debian packages Tarnvik needs (scripts/install-deps.sh)"
    "$ROOT/scripts/install-deps.sh"
}

# ImageMagick's import takes the headless screenshot.
demo_need_import() {
    command -v import >/dev/null 2>&1 && return 0
    demo_say "installing imagemagick for the screenshot"
    DEBIAN_FRONTEND=noninteractive demo_sudo apt-get install -y -qq --no-install-recommends \
        imagemagick >/dev/null
}

# Everything a store needs (the program and tarnvik-secrets) and the demo
# service.
demo_build() {
    demo_say "building tarnvik, tarnvik-secrets and tarnvik-demo-server in $BUILD_DIR"
    cmake -S "$ROOT" -B "$BUILD_DIR" >/dev/null
    cmake --build "$BUILD_DIR" -j2 --target tarnvik tarnvik-secrets tarnvik-demo-server
}

# Firebird keeps its lock files for the embedded engine in a folder of the
# demo, so a user who is not root needs no access to the system's one. Every
# program that opens demo/pos.fdb must use the same folder.
demo_firebird_env() {
    export FIREBIRD_LOCK="$DEMO_DIR/firebird-lock"
    mkdir -p "$FIREBIRD_LOCK"
}

# Empties demo/, copies the program and creates demo/pos.fdb.
demo_prepare() {
    [ -x "$BUILD_DIR/tarnvik" ] || demo_die "$BUILD_DIR/tarnvik not found; build first"
    [ -x "$BUILD_DIR/tarnvik-demo-server" ] || demo_die "$BUILD_DIR/tarnvik-demo-server not found"
    # A Tarnvik still running from demo/ holds its single-instance lock there;
    # emptying the folder under it would let two copies upload side by side.
    local held
    for held in "$DEMO_DIR"/lock/*.lock; do
        [ -e "$held" ] || continue
        flock -n "$held" true ||
            demo_die "a Tarnvik started by an earlier demo still runs from $DEMO_DIR; close it first"
    done
    rm -rf "$DEMO_DIR"
    mkdir -p "$DEMO_DIR/lock"
    cp "$BUILD_DIR/tarnvik" "$DEMO_DIR/tarnvik"
    demo_firebird_env
    demo_create_database
}

# Creates $DEMO_DIR/pos.fdb from the POS schema and the demo day.
demo_create_database() {
    local db="$DEMO_DIR/pos.fdb"
    local script="$DEMO_DIR/create-pos.sql"
    {
        echo "SET NAMES UTF8;"
        echo "CREATE DATABASE '${db//\'/\'\'}' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252;"
        cat "$ROOT/tests/fixtures/schema.sql"
        echo "COMMIT;"
        cat "$ROOT/scripts/demo/demo_day.sql"
        echo "COMMIT;"
    } >"$script"
    if ! isql-fb -q -bail -i "$script" >"$DEMO_DIR/create-pos.log" 2>&1; then
        cat "$DEMO_DIR/create-pos.log" >&2
        demo_die "could not create the demo database $db"
    fi
    rm -f "$script"
    demo_say "created $db: $(demo_sql_value 'select count(*) from vendas where sincroniza = 0;') sales and $(demo_sql_value 'select count(*) from sangria where sincroniza = 0;') withdrawals waiting for upload"
}

# Runs one SELECT on demo/pos.fdb and prints its rows, one per line, columns
# separated by single spaces. Only while Tarnvik is not running: the embedded
# engine keeps the file to itself.
demo_sql_rows() {
    printf 'SET HEADING OFF;\n%s\n' "$1" |
        isql-fb -q -ch UTF8 "$DEMO_DIR/pos.fdb" 2>&1 |
        sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e 's/[[:space:]][[:space:]]*/ /g' |
        { grep -v '^$' || true; }
}

demo_sql_value() { demo_sql_rows "$1" | head -n 1; }

demo_start_server() {
    local portFile="$DEMO_DIR/server.port"
    rm -f "$portFile"
    "$BUILD_DIR/tarnvik-demo-server" --port "$DEMO_PORT" --port-file "$portFile" \
        "${SERVER_ARGS[@]}" >"$DEMO_DIR/demo-server.log" 2>&1 &
    SERVER_PID=$!
    for _ in $(seq 1 100); do
        [ -s "$portFile" ] && break
        if ! kill -0 "$SERVER_PID" 2>/dev/null; then
            wait "$SERVER_PID" 2>/dev/null || true
            SERVER_PID=""
            if [ "$DEMO_PORT" != 0 ] && grep -q 'cannot listen' "$DEMO_DIR/demo-server.log"; then
                demo_say "port $DEMO_PORT is taken; the demo server picks a free one"
                DEMO_PORT=0
                demo_start_server
                return
            fi
            cat "$DEMO_DIR/demo-server.log" >&2
            demo_die "the demo server did not start"
        fi
        sleep 0.1
    done
    [ -s "$portFile" ] || demo_die "the demo server did not report its port"
    DEMO_PORT="$(cat "$portFile")"
    DEMO_URL="http://127.0.0.1:$DEMO_PORT/"
    demo_say "demo franchise web service at $DEMO_URL (log: $DEMO_DIR/demo-server.log)"
}

# configPDV.txt: Windows-1252, CR LF, every used line a label of fixed
# length followed by its value. The labels' lengths are what matters:
#   1 "SERVIDOR=" (9)        empty: the database is a local file
#   2 "BASE=" (5)            database path, at most 50 characters
#   3 "TERMINAL: " (10)      the role, one character: 1 = the store's server
#   5..10 scale settings     12, 14, 16, 14, 16, 16 characters of label
#  12 "URL: " (5)            base URL of the franchise web service
#  13 "FRQ: " (5)            franchise name (chooses the price list layout)
#  14 "TIMEOUT=" (8)         upload time-out in milliseconds
#
# DEMO_BASE, when set, is line 2 instead of the bare file name.
demo_write_config() {
    # The bare file name: a local attachment finds it in the working folder,
    # which is demo/, and no checkout path can pass the line's 50 characters.
    local base="${DEMO_BASE:-pos.fdb}"
    printf '%s\r\n' \
        "SERVIDOR=" \
        "BASE=$base" \
        "TERMINAL: 1" \
        "[Balança]" \
        "BALANÇA EAN:0" \
        "BALANÇA PORTA:/dev/ttyS0" \
        "BALANÇA MODELO: 1" \
        "BALANÇA BAUD: 9600" \
        "BALANÇA CONEXÃO: SERIAL" \
        "BALANÇA TIMEOUT: 3000" \
        "[Franquia]" \
        "URL: $DEMO_URL" \
        "FRQ: KOVRA" \
        "TIMEOUT=30000" |
        iconv -f UTF-8 -t WINDOWS-1252 >"$DEMO_DIR/configPDV.txt"
}

# The program's environment: demo secrets (an embedded database ignores the
# password), a lock folder of the demo's own so that another running copy
# does not refuse this one.
demo_tarnvik_env() {
    export TARNVIK_DB_PASSWORD="demo-db-password"
    export TARNVIK_ADMIN_PASSWORD="demo-admin"
    export TARNVIK_LOCK_DIR="$DEMO_DIR/lock"
    demo_firebird_env
}

# Brazilian regional formats, given to the program alone: Qt takes them from
# these variables even where the system has no pt_BR locale installed.
DEMO_LOCALE="LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 LANGUAGE=pt_BR"

# Starts Tarnvik in demo/ on $DISPLAY, or on a virtual display (xvfb-run)
# when there is none. Sets TARNVIK_PID.
demo_start_tarnvik() {
    rm -f "$DEMO_DIR/tarnvik.pid" "$DEMO_DIR/display.env"
    if [ -n "${DISPLAY:-}" ] && [ "${DEMO_HEADLESS:-0}" != 1 ]; then
        # shellcheck disable=SC2086 # DEMO_LOCALE is a list of assignments
        (cd "$DEMO_DIR" && demo_tarnvik_env && exec env $DEMO_LOCALE ./tarnvik) \
            >"$DEMO_DIR/tarnvik.log" 2>&1 &
        TARNVIK_PID=$!
        demo_say "Tarnvik started on display $DISPLAY (pid $TARNVIK_PID, log: $DEMO_DIR/tarnvik.log)"
        return 0
    fi
    command -v xvfb-run >/dev/null 2>&1 || demo_die "xvfb-run is missing (package xvfb)"
    # Inside xvfb-run the shell records its display for the screenshot and
    # its pid, then becomes Tarnvik.
    # shellcheck disable=SC2016,SC2086 # expanded by that inner shell; a list
    (cd "$DEMO_DIR" && demo_tarnvik_env && unset DISPLAY &&
        exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c \
            'printf "%s\n%s\n" "$DISPLAY" "$XAUTHORITY" >display.env; echo $$ >tarnvik.pid; exec env "$@" ./tarnvik' \
            sh $DEMO_LOCALE) \
        >"$DEMO_DIR/tarnvik.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
        [ -s "$DEMO_DIR/tarnvik.pid" ] && [ -s "$DEMO_DIR/display.env" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$DEMO_DIR/tarnvik.pid" ] || {
        cat "$DEMO_DIR/tarnvik.log" >&2
        demo_die "Tarnvik did not start under xvfb-run"
    }
    TARNVIK_PID="$(cat "$DEMO_DIR/tarnvik.pid")"
    demo_say "Tarnvik started on a virtual display (pid $TARNVIK_PID, log: $DEMO_DIR/tarnvik.log)"
}

demo_tarnvik_running() { [ -n "$TARNVIK_PID" ] && kill -0 "$TARNVIK_PID" 2>/dev/null; }

# Screenshot of the virtual display into demo/screenshot.png.
demo_screenshot() {
    [ -s "$DEMO_DIR/display.env" ] || return 1
    local display auth
    display="$(sed -n 1p "$DEMO_DIR/display.env")"
    auth="$(sed -n 2p "$DEMO_DIR/display.env")"
    if DISPLAY="$display" XAUTHORITY="$auth" import -window root "$DEMO_DIR/screenshot.png" \
        2>>"$DEMO_DIR/tarnvik.log"; then
        demo_say "screenshot saved to $DEMO_DIR/screenshot.png"
    else
        demo_say "could not take the screenshot (see $DEMO_DIR/tarnvik.log)"
        return 1
    fi
}

demo_stop_tarnvik() {
    if demo_tarnvik_running; then
        # SIGTERM closes the program's window. A copy that does not end
        # within 3 s is killed: every row is committed as it is written.
        kill "$TARNVIK_PID" 2>/dev/null || true
        for _ in $(seq 1 30); do
            kill -0 "$TARNVIK_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$TARNVIK_PID" 2>/dev/null && kill -9 "$TARNVIK_PID" 2>/dev/null
    fi
    # Tarnvik started from this script's shell is its child; under xvfb-run
    # the child is xvfb-run, which removes its X server once Tarnvik is gone.
    if [ -n "$XVFB_PID" ]; then
        wait "$XVFB_PID" 2>/dev/null || true
    elif [ -n "$TARNVIK_PID" ]; then
        wait "$TARNVIK_PID" 2>/dev/null || true
    fi
    TARNVIK_PID=""
    XVFB_PID=""
}

demo_stop_server() {
    if [ -n "$SERVER_PID" ]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
        SERVER_PID=""
    fi
}

demo_stop_all() {
    demo_stop_tarnvik
    demo_stop_server
}

# GET on the demo server without needing curl: bash's /dev/tcp. Prints the
# body; fails when the server does not answer within 5 s.
demo_http_get() {
    # shellcheck disable=SC2016 # expanded by the inner bash
    timeout 5 bash -c '
        exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
        printf "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" "$2" >&3
        sed "1,/^\r\{0,1\}$/d" <&3' _ "$DEMO_PORT" "$1"
}

# What the demo service received so far: "SALES WITHDRAWALS", or "? ?" when
# it does not answer. Its received view lists one object per sale and per
# withdrawal, one member per line: "num_fat_web" belongs to sales only,
# "supervisorid" to withdrawals.
demo_received_counts() {
    local body
    body="$(demo_http_get /received.json 2>/dev/null)" || {
        echo "? ?"
        return
    }
    printf '%s %s\n' "$(grep -c '"num_fat_web":' <<<"$body" || true)" \
        "$(grep -c '"supervisorid":' <<<"$body" || true)"
}
