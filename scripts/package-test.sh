#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, and runs the installed
# program as a store PC does: started by its autostart entry for a user of
# the tarnvik group, offscreen, with its secrets from tarnvik-secrets,
# against a demo store database and the demo franchise web service. The
# service is down at first (the program writes log_internet.txt beside
# itself), then comes up, and every sale and withdrawal must arrive. Then
# the package is installed again over the store's configPDV.txt (which must
# stay), purged, and nothing may be left but what the store's user wrote in
# its own home (its secrets file, and the program's log of its sessions).
#
#   scripts/package-test.sh [--no-install] [--no-build] [--build-dir DIR]
#
# Needs root (dpkg); CI runs as root. A machine that already has the
# package installed is refused: purging it would take its configuration.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source-path=SCRIPTDIR source=demo/lib.sh
. "$ROOT/scripts/demo/lib.sh"

INSTALL=1
BUILD=1
BUILD_DIR="$ROOT/build"
ARGS=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
    --no-install) INSTALL=0 ;;
    --no-build) BUILD=0 ;;
    --build-dir) BUILD_DIR="$(mkdir -p "$2" && cd "$2" && pwd)"; shift ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) demo_die "unknown option $1 (see --help)" ;;
    esac
    shift
done
say() { printf 'package-test: %s\n' "$*"; }
FAILURES=()
check() { # check "what" command...: records a failure instead of stopping
    local what="$1"
    shift
    if "$@"; then say "ok: $what"; else FAILURES+=("$what"); say "FAILED: $what"; fi
}

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo --preserve-env=TARNVIK_TEST_FB_PASSWORD "$0" "${ARGS[@]}"
    fi
    say "skipped: installing a package needs root (or sudo)"
    exit 0
fi

OPT=/opt/tarnvik
STORE_USER=nobody
STORE_GROUP=nogroup

# One package test per machine at a time: two would install and purge the
# same package under each other.
LOCK_DIR=/run/lock
[ -d "$LOCK_DIR" ] || LOCK_DIR="${TMPDIR:-/tmp}"
exec 9>"$LOCK_DIR/tarnvik-package-test.lock"
flock -w 900 9 || demo_die "another package test still runs"

if dpkg-query -W -f '${Status}' tarnvik 2>/dev/null | grep -q ' installed$'; then
    demo_die "the tarnvik package is installed on this machine; purge it first (dpkg --purge tarnvik)"
fi

# ------------------------------------------------------------------ build
if [ "$BUILD" = 1 ]; then
    PACKAGE_ARGS=(--build-dir "$BUILD_DIR")
    [ "$INSTALL" = 1 ] || PACKAGE_ARGS+=(--no-install)
    DEB="$("$ROOT/scripts/package.sh" "${PACKAGE_ARGS[@]}")"
    cmake --build "$BUILD_DIR" -j2 --target tarnvik-demo-server >/dev/null
else
    DEB="$(find "$BUILD_DIR/package" -maxdepth 1 -name 'tarnvik_*.deb' | head -n 1)"
fi
[ -f "$DEB" ] || demo_die "no package in $BUILD_DIR/package; build it with scripts/package.sh"
say "package $DEB"

WORK="$(mktemp -d)"
INSTALLED=0
DEMO_DIR="$WORK/store"
demo_defaults
cleanup() {
    demo_stop_all
    if [ "$INSTALLED" = 1 ]; then dpkg --purge tarnvik >/dev/null 2>&1 || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---------------------------------------------------------- the .deb itself
DEPENDS="$(dpkg-deb -f "$DEB" Depends)"
say "Depends: $DEPENDS"
for needed in libqt6sql6-ibase libfbclient2 libqt6widgets6 libqt6sql6 libcurl4 libsodium23; do
    check "depends on $needed" grep -qE "(^|, )$needed( |,|$)" <<<"$DEPENDS"
done
CONFFILES="$(dpkg-deb --ctrl-tarfile "$DEB" | tar -xO ./conffiles)"
check "configPDV.txt is a conffile" grep -qx "$OPT/configPDV.txt" <<<"$CONFFILES"
check "the autostart entry is a conffile" grep -qx /etc/xdg/autostart/tarnvik.desktop <<<"$CONFFILES"

# ---------------------------------------------------------------- install
install_package() {
    # Another dpkg run (apt on the same machine) holds the lock for a while.
    for _ in $(seq 1 30); do
        if dpkg -i "$DEB" >"$WORK/dpkg.log" 2>&1; then return 0; fi
        grep -q 'lock' "$WORK/dpkg.log" || break
        sleep 2
    done
    cat "$WORK/dpkg.log" >&2
    return 1
}
TEXTFILES=/var/lib/prometheus/node-exporter
TEXTFILES_MODE="$(stat -c '%a %U %G' "$TEXTFILES" 2>/dev/null || true)"
install_package || demo_die "dpkg -i failed"
INSTALLED=1
say "installed"

check "/usr/bin/tarnvik links to $OPT/tarnvik" test "$(readlink /usr/bin/tarnvik)" = "$OPT/tarnvik"
check "tarnvik-secrets is installed" test -x "$OPT/tarnvik-secrets"
check "the group tarnvik exists" sh -c "getent group tarnvik >/dev/null"
check "$OPT is root:tarnvik 1775" test "$(stat -c '%a %U %G' "$OPT")" = "1775 root tarnvik"
check "/var/lib/tarnvik/metrics is root:tarnvik 2775" \
    test "$(stat -c '%a %U %G' /var/lib/tarnvik/metrics)" = "2775 root tarnvik"
if [ -n "$TEXTFILES_MODE" ]; then
    check "node_exporter's folder links to the agent's metrics file" \
        test "$(readlink "$TEXTFILES/tarnvik.prom")" = /var/lib/tarnvik/metrics/tarnvik.prom
    check "node_exporter's folder keeps its owner and mode" \
        test "$(stat -c '%a %U %G' "$TEXTFILES")" = "$TEXTFILES_MODE"
fi
for f in /usr/share/applications/tarnvik.desktop /etc/xdg/autostart/tarnvik.desktop \
    /usr/share/icons/hicolor/128x128/apps/tarnvik.png /usr/share/tarnvik/tarnvik-alerts.yml; do
    check "$f is installed" test -s "$f"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
    check "the desktop entries are valid" desktop-file-validate \
        /usr/share/applications/tarnvik.desktop /etc/xdg/autostart/tarnvik.desktop
fi
EXAMPLE="$(iconv -f WINDOWS-1252 -t UTF-8 "$OPT/configPDV.txt")"
check "the example configPDV.txt is Windows-1252" grep -q 'BALANÇA' <<<"$EXAMPLE"
check "every line of the example ends in CR LF" \
    test "$(grep -c $'\r$' "$OPT/configPDV.txt")" = "$(wc -l <"$OPT/configPDV.txt")"

# The store's user: any account in the group tarnvik. "nobody" with the
# group added for the run needs no account to be created.
as_store_user() {
    setpriv --reuid="$STORE_USER" --regid="$STORE_GROUP" --groups=tarnvik "$@"
}
as_other_user() {
    setpriv --reuid="$STORE_USER" --regid="$STORE_GROUP" --clear-groups "$@"
}
check "the store's user cannot replace what the package installed" \
    as_store_user sh -c "! mv -f $OPT/tarnvik-autostart $OPT/moved 2>/dev/null"

# ------------------------------------------------ the store, the user's home
HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR" "$DEMO_DIR"
chmod 755 "$WORK"
[ "${#DEMO_DIR}" -le 42 ] || demo_die "$DEMO_DIR is too long for configPDV.txt's 50 characters; set TMPDIR"
demo_firebird_env
demo_create_database
SALES_EXPECTED="$(demo_sql_value 'select count(*) from vendas where sincroniza = 0;')"
WITHDRAWALS_EXPECTED="$(demo_sql_value 'select count(*) from sangria where sincroniza = 0;')"
mkdir -p "$DEMO_DIR/lock"
chown -R "$STORE_USER:$STORE_GROUP" "$HOME_DIR" "$DEMO_DIR"

DB_PASSWORD="pkg-db-$$-secret"
ADMIN_PASSWORD="pkg-admin-$$-secret"
STORE_ENV=(env -i PATH=/usr/bin:/bin HOME="$HOME_DIR" USER="$STORE_USER" LOGNAME="$STORE_USER"
    XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_STATE_HOME="$HOME_DIR/.local/state"
    QT_QPA_PLATFORM=offscreen FIREBIRD_LOCK="$FIREBIRD_LOCK" TARNVIK_LOCK_DIR="$DEMO_DIR/lock"
    LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8)
printf '%s\n%s\n' "$DB_PASSWORD" "$ADMIN_PASSWORD" |
    as_store_user "${STORE_ENV[@]}" /usr/bin/tarnvik-secrets >"$WORK/secrets.log" 2>&1 || {
    cat "$WORK/secrets.log" >&2
    demo_die "tarnvik-secrets failed"
}
SECRETS_FILE="$HOME_DIR/.config/tarnvik/secrets"
check "tarnvik-secrets wrote the store user's file, 0600" \
    test "$(stat -c '%a %U' "$SECRETS_FILE")" = "600 $STORE_USER"

# The service's port is chosen now; the service itself starts later.
demo_start_server
PORT="$DEMO_PORT"
demo_stop_server
DEMO_BASE="$DEMO_DIR/pos.fdb"
demo_write_config
cp "$DEMO_DIR/configPDV.txt" "$OPT/configPDV.txt"
cp "$OPT/configPDV.txt" "$WORK/store-configPDV.txt"

# --------------------------------------------------- run the installed program
AUTOSTART="$(sed -n 's/^Exec=//p' /etc/xdg/autostart/tarnvik.desktop)"
check "the autostart entry starts nothing for a user outside the group" \
    as_other_user timeout 5 "$AUTOSTART"

cd "$HOME_DIR"
# setpriv, env and the autostart script each exec the next: $! is Tarnvik.
setpriv --reuid="$STORE_USER" --regid="$STORE_GROUP" --groups=tarnvik \
    "${STORE_ENV[@]}" "$AUTOSTART" >"$WORK/tarnvik.log" 2>&1 9>&- &
TARNVIK_PID=$!

wait_for() { # wait_for SECONDS command...
    local limit=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$limit" ] || return 1
        demo_tarnvik_running || return 1
        sleep 0.5
    done
}
check "with the service down, the program writes log_internet.txt beside itself" \
    wait_for 30 test -s "$OPT/log_internet.txt"
check "log_internet.txt belongs to the store's user" \
    test "$(stat -c %U "$OPT/log_internet.txt" 2>/dev/null)" = "$STORE_USER"

DEMO_PORT="$PORT"
demo_start_server
[ "$DEMO_PORT" = "$PORT" ] || demo_die "port $PORT was taken in the meantime; run again"
all_received() { [ "$(demo_received_counts)" = "$SALES_EXPECTED $WITHDRAWALS_EXPECTED" ]; }
check "all $SALES_EXPECTED sales and $WITHDRAWALS_EXPECTED withdrawals reach the service" \
    wait_for 60 all_received
sleep 3 # the last acknowledgement is applied
check "the program is still running" demo_tarnvik_running
kill "$TARNVIK_PID" 2>/dev/null || true
STATUS=0
wait "$TARNVIK_PID" || STATUS=$?
TARNVIK_PID=""
check "SIGTERM ends it with status 0 (got $STATUS)" test "$STATUS" = 0
CHECK_OUT="$(setpriv --reuid="$STORE_USER" --regid="$STORE_GROUP" --groups=tarnvik \
    "${STORE_ENV[@]}" /usr/bin/tarnvik --check 2>&1 9>&-)" || true
printf '%s\n' "$CHECK_OUT" | sed 's/^/    /'
check "tarnvik --check passes every step and finds nothing pending" \
    test "$(grep -c '^OK ' <<<"$CHECK_OUT") $(grep -c 'Nada pendente de envio' <<<"$CHECK_OUT")" = "6 1"
STATUS_OUT="$(setpriv --reuid="$STORE_USER" --regid="$STORE_GROUP" --groups=tarnvik \
    "${STORE_ENV[@]}" /usr/bin/tarnvik --status 2>&1 9>&-)" || true
printf '%s\n' "$STATUS_OUT" | sed 's/^/    /'
check "the program wrote its state for monitoring, 0644" \
    test "$(stat -c '%a' /var/lib/tarnvik/metrics/tarnvik.prom)" = 644
check "tarnvik --status reads it: database connected, nothing pending" \
    test "$(grep -c -e '^Banco de dados: conectado$' -e '^Vendas pendentes: 0$' <<<"$STATUS_OUT")" = 2
demo_stop_server
PENDING="$(demo_sql_value 'select count(*) from vendas where sincroniza = 0;') $(demo_sql_value 'select count(*) from sangria where sincroniza = 0;')"
check "the store database marks every sale and withdrawal sent (pending: $PENDING)" test "$PENDING" = "0 0"

STATE_LOG="$HOME_DIR/.local/state/tarnvik/tarnvik.log"
check "the user's log file keeps what the Progress log showed" \
    grep -q 'log  Sincronização finalizada com sucesso\.' "$STATE_LOG"
check "the user's log file holds no password" \
    sh -c "! grep -qF -e '$DB_PASSWORD' -e '$ADMIN_PASSWORD' '$STATE_LOG'"

# --------------------------------------------------------- upgrade and purge
install_package || demo_die "installing again failed"
check "installing again keeps the store's configPDV.txt" cmp -s "$OPT/configPDV.txt" "$WORK/store-configPDV.txt"
check "installing again keeps the folder's group and mode" \
    test "$(stat -c '%a %U %G' "$OPT")" = "1775 root tarnvik"

dpkg --purge tarnvik >"$WORK/dpkg.log" 2>&1 || {
    cat "$WORK/dpkg.log" >&2
    demo_die "dpkg --purge failed"
}
INSTALLED=0
check "dpkg knows no tarnvik any more" sh -c "! dpkg-query -W tarnvik >/dev/null 2>&1"
for gone in "$OPT" /var/lib/tarnvik "$TEXTFILES/tarnvik.prom" /usr/bin/tarnvik /usr/bin/tarnvik-secrets /usr/share/applications/tarnvik.desktop \
    /etc/xdg/autostart/tarnvik.desktop /usr/share/icons/hicolor/128x128/apps/tarnvik.png; do
    check "purge removed $gone" sh -c "! test -e $gone && ! test -L $gone"
done
check "purge removed the group" sh -c '! getent group tarnvik >/dev/null'
check "purge removed the folder's statoverride" sh -c "! dpkg-statoverride --list $OPT | grep -q ."
check "the store user's secrets file stays" test -s "$SECRETS_FILE"
check "the store user's log file stays" test -s "$STATE_LOG"

echo
if [ "${#FAILURES[@]}" -gt 0 ]; then
    echo "package test FAILED:"
    printf '  - %s\n' "${FAILURES[@]}"
    echo "--- program output ---"
    tail -n 30 "$WORK/tarnvik.log" || true
    exit 1
fi
echo "package test PASSED"
