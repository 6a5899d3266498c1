#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, and runs the installed
# program as a store PC does: started by its autostart entry for a user of
# the tarnvik group, offscreen, with its secrets from tarnvik-secrets,
# against a demo store database and the demo franchise web service. The
# service is down at first (the program writes log_internet.txt in the
# group's data folder), then comes up, every sale and withdrawal must arrive
# and the price list is written. A qt.conf and plugin folders planted beside
# the program and in the working folder must be ignored. Then a second member
# of the group runs it, with links planted as the failure log, the request
# copy and the embedded engine's lock files: their targets stay as they
# were, and the price list the first member wrote stays theirs (the data
# folder is sticky) until they remove it. Then the package is installed
# again over the store's configPDV.txt (which must stay), purged, and
# nothing may be left but what the store's users wrote in their own homes
# (their secrets files, and the program's log of their sessions). Last, the
# previous release (the one before the data folder, built from the
# repository's history) is installed and run as its README said, and the
# package is installed over it while its agent runs: the store's price list
# and failure log move to the data folder, and the old agent is stopped.
#
# Throughout, a member of the group attacks the others and root as one
# would on a store PC: links planted at the embedded engine's lock files,
# the lock file removed or chmodded under a running agent, the metrics
# folder renamed away, a FIFO or a link at tarnvik.prom for root's --status,
# and, during the upgrade, links swapped in by an inotify-driven process at
# the moment the maintainer scripts copy the price list and move the
# failure log (scripts/link-race.py). Each must fail.
#
#   scripts/package-test.sh [--no-install] [--no-build] [--build-dir DIR]
#                           [--previous-deb FILE]
#
# Needs root (dpkg); CI runs as root. A machine that already has the
# package installed is refused: purging it would take its configuration.
# The previous release is built from commit PREVIOUS_RELEASE below, so the
# clone needs that much history (a shallow clone: git fetch --unshallow), or
# its package is given with --previous-deb. The build is kept in
# BUILD_DIR/previous-release for the next run.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source-path=SCRIPTDIR source=demo/lib.sh
. "$ROOT/scripts/demo/lib.sh"

# shellcheck source-path=SCRIPTDIR source=lib/package-common.sh
. "$ROOT/scripts/lib/package-common.sh"

INSTALL=1
BUILD=1
BUILD_DIR="$ROOT/build"
PREVIOUS_DEB=""
ARGS=("$@")
PACKAGE_TEST_NAME=package-test
PACKAGE_TEST_HELP_END=38
package_test_option() {
    case "$1" in
    --no-install) INSTALL=0 ;;
    --no-build) BUILD=0 ;;
    *) return 1 ;;
    esac
}
package_parse_options "$@"
package_become_root --preserve-env=TARNVIK_TEST_FB_PASSWORD

OPT=/opt/tarnvik
DATA=/var/lib/tarnvik
# Two accounts of the store's, members of the group (made once the group is
# there, removed at the end), each with its own home.
STORE_USER=tarnvik-pt1
OTHER_USER=tarnvik-pt2
STORE_GROUP=nogroup
OTHER_UID=""
# The last release before the data folder (package version 1.0.0.1): its
# program wrote its files beside itself, in /opt/tarnvik, and took its lock
# in /run/lock.
PREVIOUS_RELEASE=eaef59a103ffbd9f6a39fce0f05b9945988741f4

# One package test per machine at a time: two would install and purge the
# same package under each other.
package_lock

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

# The previous release's package, from the repository's history; built once
# and kept beside the build.
build_previous_release() {
    local cache="$BUILD_DIR/previous-release"
    local deb
    deb="$(find "$cache/package" -maxdepth 1 -name 'tarnvik_*.deb' 2>/dev/null | head -n 1)"
    if [ -n "$deb" ] && [ "$(cat "$cache/commit" 2>/dev/null)" = "$PREVIOUS_RELEASE" ]; then
        echo "$deb"
        return 0
    fi
    local git=(git -c safe.directory='*' -C "$ROOT")
    "${git[@]}" cat-file -e "$PREVIOUS_RELEASE^{commit}" 2>/dev/null || return 1
    rm -rf "$cache"
    mkdir -p "$cache/src"
    "${git[@]}" archive "$PREVIOUS_RELEASE" | tar -x -C "$cache/src"
    local generator=() launcher=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if ! {
        cmake -S "$cache/src" -B "$cache/build" "${generator[@]}" "${launcher[@]}" \
            -DCMAKE_BUILD_TYPE=Release &&
            cmake --build "$cache/build" -j2 --target tarnvik tarnvik-secrets &&
            (cd "$cache/build" && cpack -G DEB -B "$cache/package")
    } >"$cache/build.log" 2>&1; then
        tail -n 30 "$cache/build.log" >&2
        return 1
    fi
    echo "$PREVIOUS_RELEASE" >"$cache/commit"
    find "$cache/package" -maxdepth 1 -name 'tarnvik_*.deb' | head -n 1
}
if [ -z "$PREVIOUS_DEB" ]; then
    say "building the previous release's package ($PREVIOUS_RELEASE)"
    PREVIOUS_DEB="$(build_previous_release)" ||
        demo_die "cannot build the previous release: commit $PREVIOUS_RELEASE is not in this clone (a shallow one? git fetch --unshallow) or does not build; or give its package with --previous-deb"
fi
[ -f "$PREVIOUS_DEB" ] || demo_die "no previous release's package at $PREVIOUS_DEB"
say "previous release $PREVIOUS_DEB"
NEW_VERSION="$(dpkg-deb -f "$DEB" Version)"
PREVIOUS_VERSION="$(dpkg-deb -f "$PREVIOUS_DEB" Version)"
check "the package's version $NEW_VERSION follows the previous release's $PREVIOUS_VERSION" \
    dpkg --compare-versions "$NEW_VERSION" gt "$PREVIOUS_VERSION"

WORK="$(mktemp -d)"
INSTALLED=0
RACERS=() # the member's racing processes while they run
DEMO_DIR="$WORK/store"
demo_defaults
cleanup() {
    demo_stop_all
    if [ "${#RACERS[@]}" -gt 0 ]; then kill "${RACERS[@]}" 2>/dev/null || true; fi
    if [ "$INSTALLED" = 1 ]; then dpkg --purge tarnvik >/dev/null 2>&1 || true; fi
    for account in "$STORE_USER" "$OTHER_USER"; do
        # What the test ran as the account (a racer still watching when an
        # upgrade failed) would keep userdel from removing it, and the next
        # run would then refuse to start.
        if getent passwd "$account" >/dev/null; then
            pkill -KILL -u "$account" 2>/dev/null || true
            sleep 0.2
            userdel "$account" >/dev/null 2>&1 || true
        fi
    done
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
check "configPDV.txt is no conffile (the store's file)" test -z "$(grep configPDV <<<"$CONFFILES")"
check "the autostart entry is a conffile" grep -qx /etc/xdg/autostart/tarnvik.desktop <<<"$CONFFILES"

# ---------------------------------------------------------------- install
install_package() { # install_package [DEB]
    # Another dpkg run (apt on the same machine) holds the lock for a while.
    for _ in $(seq 1 30); do
        if dpkg "${DPKG_AS_SHIPPED[@]}" -i "${1:-$DEB}" </dev/null >"$WORK/dpkg.log" 2>&1; then return 0; fi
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
for account in "$STORE_USER" "$OTHER_USER"; do
    getent passwd "$account" >/dev/null && demo_die "the account $account exists already; remove it first"
    useradd --system --gid "$STORE_GROUP" --groups tarnvik --no-create-home \
        --home-dir /nonexistent --shell /usr/sbin/nologin "$account"
done
OTHER_UID="$(id -u "$OTHER_USER")"

check "/usr/bin/tarnvik links to $OPT/tarnvik" test "$(readlink /usr/bin/tarnvik)" = "$OPT/tarnvik"
check "tarnvik-secrets is installed" test -x "$OPT/tarnvik-secrets"
check "dpkg knows the package's version" test "$(dpkg-query -W -f '${Version}' tarnvik)" = "$NEW_VERSION"
check "the program says its version and the package's release" \
    test "$(/usr/bin/tarnvik --version)" = "tarnvik ${NEW_VERSION%+r*} (release ${NEW_VERSION##*+r})"
check "the group tarnvik exists" sh -c "getent group tarnvik >/dev/null"
# The program's folder is root's alone: Qt reads configuration and plugins
# beside the program, so whoever else could write there would run code in
# every account that starts it.
opt_is_roots() {
    [ "$(stat -c '%a %U %G' "$OPT")" = "755 root root" ] &&
        [ -z "$(find "$OPT" -mindepth 1 ! -type l \( -perm /022 -o ! -user root \) -print)" ]
}
check "$OPT and everything in it is root's alone (0755)" opt_is_roots
check "$DATA is root:tarnvik 3775 (setgid, sticky)" \
    test "$(stat -c '%a %U %G' "$DATA")" = "3775 root tarnvik"
check "/run/tarnvik, the lock's folder, is root:tarnvik 0750: no member creates there" \
    test "$(stat -c '%a %U %G' /run/tarnvik)" = "750 root tarnvik"
LOCK_FILE=/run/tarnvik/tarnvik-Global-MyAppMutex.lock
check "the single-instance lock file is root's, made by the package: root:tarnvik 0660" \
    test "$(stat -c '%F %a %U %G' "$LOCK_FILE")" = "regular empty file 660 root tarnvik"
check "no folder of lock files shared by the group's embedded engines" \
    sh -c "! test -e /run/tarnvik/firebird"
check "the price checkers' old path links to the data folder" \
    test "$(readlink "$OPT/listagemCSV.txt")" = "$DATA/listagemCSV.txt"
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
check "the store's user cannot add a file beside the program" \
    as_store_user sh -c "! touch $OPT/qt.conf 2>/dev/null"

# ------------------------------------------------ the store, the user's home
HOME_DIR="$WORK/home"
OTHER_HOME="$WORK/home2"
SHARED="$WORK/shared" # a working folder both members may write
mkdir -p "$HOME_DIR" "$OTHER_HOME" "$DEMO_DIR" "$SHARED"
chmod 755 "$WORK"
[ "${#DEMO_DIR}" -le 42 ] || demo_die "$DEMO_DIR is too long for configPDV.txt's 50 characters; set TMPDIR"
demo_firebird_env
demo_create_database
SALES_EXPECTED="$(demo_sql_value 'select count(*) from vendas where sincroniza = 0;')"
WITHDRAWALS_EXPECTED="$(demo_sql_value 'select count(*) from sangria where sincroniza = 0;')"
chown -R "$STORE_USER:$STORE_GROUP" "$HOME_DIR" "$DEMO_DIR"
chown -R "$OTHER_UID:$STORE_GROUP" "$OTHER_HOME"
# Both members open the store database (one at a time). Neither is given a
# lock folder for the embedded engine: both take the package's.
chgrp -R tarnvik "$DEMO_DIR" "$SHARED"
chmod -R g+rwX "$DEMO_DIR"
chmod 2775 "$SHARED"

DB_PASSWORD="pkg-db-$$-secret"
ADMIN_PASSWORD="pkg-admin-$$-secret"
# A short countdown, so that the receive run (and the price list) comes
# within seconds rather than three minutes.
STORE_ENV=(env -i PATH=/usr/bin:/bin HOME="$HOME_DIR" USER="$STORE_USER" LOGNAME="$STORE_USER"
    XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_STATE_HOME="$HOME_DIR/.local/state"
    QT_QPA_PLATFORM=offscreen TARNVIK_COUNTDOWN_TICKS=4
    LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8)
OTHER_ENV=(env -i PATH=/usr/bin:/bin HOME="$OTHER_HOME" USER=member2 LOGNAME=member2
    XDG_CONFIG_HOME="$OTHER_HOME/.config" XDG_STATE_HOME="$OTHER_HOME/.local/state"
    QT_QPA_PLATFORM=offscreen TARNVIK_COUNTDOWN_TICKS=4
    LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8)
as_other_member() {
    setpriv --reuid="$OTHER_UID" --regid="$STORE_GROUP" --groups=tarnvik "$@"
}
printf '%s\n%s\n' "$DB_PASSWORD" "$ADMIN_PASSWORD" |
    as_store_user "${STORE_ENV[@]}" /usr/bin/tarnvik-secrets >"$WORK/secrets.log" 2>&1 || {
    cat "$WORK/secrets.log" >&2
    demo_die "tarnvik-secrets failed"
}
SECRETS_FILE="$HOME_DIR/.config/tarnvik/secrets"
check "tarnvik-secrets wrote the store user's file, 0600" \
    test "$(stat -c '%a %U' "$SECRETS_FILE")" = "600 $STORE_USER"
printf '%s\n%s\n' "$DB_PASSWORD" "$ADMIN_PASSWORD" |
    as_other_member "${OTHER_ENV[@]}" /usr/bin/tarnvik-secrets >"$WORK/secrets2.log" 2>&1 || {
    cat "$WORK/secrets2.log" >&2
    demo_die "tarnvik-secrets failed for the second member"
}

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

# What a member could have planted when the program's folder was the
# group's, and what one can plant in a working folder: a qt.conf sending Qt
# to plugins of theirs, and plugin folders. Qt must read none of them (the
# program tells where it looks for plugins with QT_DEBUG_PLUGINS).
PLANTED="$WORK/planted"
mkdir -p "$PLANTED/plugins/platforms"
for folder in "$OPT" "$HOME_DIR"; do
    printf '[Paths]\nPrefix=%s\nPlugins=%s/plugins\n' "$PLANTED" "$PLANTED" >"$folder/qt.conf"
    mkdir -p "$folder/platforms" "$folder/sqldrivers" "$folder/imageformats"
done
chown -R "$STORE_USER:$STORE_GROUP" "$HOME_DIR"

cd "$HOME_DIR"
# setpriv, env and the autostart script each exec the next: $! is Tarnvik.
setpriv --reuid="$STORE_USER" --regid="$STORE_GROUP" --groups=tarnvik \
    "${STORE_ENV[@]}" QT_DEBUG_PLUGINS=1 "$AUTOSTART" >"$WORK/tarnvik.log" 2>&1 9>&- &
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
check "with the service down, the program writes log_internet.txt in the data folder" \
    wait_for 30 test -s "$DATA/log_internet.txt"
LOG_OWNER="$(stat -c '%U %G %a' "$DATA/log_internet.txt" 2>/dev/null)"
check "log_internet.txt belongs to the store's user, the group appends to it ($LOG_OWNER)" \
    test "$LOG_OWNER" = "$STORE_USER tarnvik 664"

DEMO_PORT="$PORT"
demo_start_server
[ "$DEMO_PORT" = "$PORT" ] || demo_die "port $PORT was taken in the meantime; run again"
all_received() { [ "$(demo_received_counts)" = "$SALES_EXPECTED $WITHDRAWALS_EXPECTED" ]; }
check "all $SALES_EXPECTED sales and $WITHDRAWALS_EXPECTED withdrawals reach the service" \
    wait_for 60 all_received
check "the price list is written in the data folder, and found where the price checkers look" \
    wait_for 30 test -s "$OPT/listagemCSV.txt"
check "the price list belongs to the store's user" \
    test "$(stat -c %U "$DATA/listagemCSV.txt" 2>/dev/null)" = "$STORE_USER"
check "another member cannot remove or replace the lock file the running agent holds" \
    as_other_member sh -c "! rm -f $LOCK_FILE 2>/dev/null && ! mv -f $LOCK_FILE $LOCK_FILE.moved 2>/dev/null && test -f $LOCK_FILE"
# The member whose agent runs cannot either: the file is root's. Earlier the
# first member to start the agent owned it, removed it under a running agent
# and started a second one, or chmodded it 0600 and shut every other out.
check "the running agent's own account cannot remove, replace or chmod the lock file" \
    as_store_user sh -c "! rm -f $LOCK_FILE 2>/dev/null && ! chmod 600 $LOCK_FILE 2>/dev/null && ! ln -sf /dev/null $LOCK_FILE 2>/dev/null && test \"\$(stat -c '%a %U' $LOCK_FILE)\" = '660 root'"
SECOND="$(as_other_member "${OTHER_ENV[@]}" timeout 10 /usr/bin/tarnvik --headless 2>&1 9>&-)" && SECOND_STATUS=0 || SECOND_STATUS=$?
check "another member's agent beside the running one is refused by the lock (status $SECOND_STATUS)" \
    sh -c "test '$SECOND_STATUS' = 3 && printf '%s' '$SECOND' | grep -q 'já está em execução'"
ENGINE_LOCKS="$HOME_DIR/.local/state/tarnvik/firebird"
check "the embedded engine's lock files are in the member's own folder (0700), theirs alone" \
    sh -c "test \"\$(stat -c '%a %U' $ENGINE_LOCKS)\" = '700 $STORE_USER' && test -n \"\$(find $ENGINE_LOCKS -mindepth 1 -user $STORE_USER)\""
check "another member cannot plant a name in that folder" \
    as_other_member sh -c "! ln -s /dev/null $ENGINE_LOCKS/fb_init 2>/dev/null"
sleep 2 # the last acknowledgement is applied
check "the program is still running" demo_tarnvik_running
kill "$TARNVIK_PID" 2>/dev/null || true
STATUS=0
wait "$TARNVIK_PID" || STATUS=$?
TARNVIK_PID=""
check "SIGTERM ends it with status 0 (got $STATUS)" test "$STATUS" = 0
check "Qt reported where it looked for plugins" grep -q 'checking directory path' "$WORK/tarnvik.log"
check "Qt looked for plugins in none of the planted places" \
    sh -c "! grep 'checking directory path' '$WORK/tarnvik.log' | grep -qe '$OPT' -e '$HOME_DIR' -e '$PLANTED'"
rm -rf "$OPT/qt.conf" "$OPT/platforms" "$OPT/sqldrivers" "$OPT/imageformats"
# A technician's check as root. Root's embedded engine chowns each lock name
# to firebird and chmods it 0660 by path: given a member's folder (its own
# environment, or FIREBIRD_LOCK), it turned root-only files the member had
# linked there into firebird's. It uses only a folder of root's now.
ROOT_SECRET="$WORK/root-secret-engine"
printf 'ROOT-ONLY-CONTENT\n' >"$ROOT_SECRET"
chmod 600 "$ROOT_SECRET"
MEMBER_LOCKS="$WORK/member-locks"
mkdir -m 0700 "$MEMBER_LOCKS"
chown "$STORE_USER" "$MEMBER_LOCKS"
as_store_user sh -c "for name in fb_init fb12_trace fb12_trace_mutex fb_snap_00000000; do ln -sf $ROOT_SECRET $MEMBER_LOCKS/\$name; done" ||
    demo_die "the member could not plant links in their own folder"
ROOT_CHECK="$("${STORE_ENV[@]}" timeout 60 /usr/bin/tarnvik --check 2>&1 9>&-)" || true
printf '%s\n' "$ROOT_CHECK" | sed 's/^/    root, member'"'"'s environment: /'
check "root's --check refuses the lock folder of the member whose environment it was given, and says so" \
    grep -q "pasta de travas do Firebird $ENGINE_LOCKS não pode ser usada" <<<"$ROOT_CHECK"
ROOT_CHECK="$(env -i PATH=/usr/bin:/bin HOME="$WORK/root-home" FIREBIRD_LOCK="$MEMBER_LOCKS" \
    TARNVIK_DB_PASSWORD="$DB_PASSWORD" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 \
    timeout 60 /usr/bin/tarnvik --check 2>&1 9>&-)" || true
printf '%s\n' "$ROOT_CHECK" | sed 's/^/    root, FIREBIRD_LOCK of a member'"'"'s: /'
check "root's --check refuses a FIREBIRD_LOCK another account owns, and says so" \
    grep -q "pasta de travas do Firebird $MEMBER_LOCKS não pode ser usada" <<<"$ROOT_CHECK"
ROOT_CHECK="$(env -i PATH=/usr/bin:/bin HOME="$WORK/root-home" FIREBIRD_LOCK="$SHARED" \
    TARNVIK_DB_PASSWORD="$DB_PASSWORD" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 \
    timeout 60 /usr/bin/tarnvik --check 2>&1 9>&-)" || true
check "root's --check refuses a FIREBIRD_LOCK the group may write" \
    grep -q "pasta de travas do Firebird $SHARED não pode ser usada" <<<"$ROOT_CHECK"
check "root's engine followed none of the links: the root-only file is unchanged" \
    test "$(stat -c '%a %U %G %s' "$ROOT_SECRET")" = "600 root root 18"
mkdir -m 0700 "$WORK/root-home"
ROOT_CHECK="$(env -i PATH=/usr/bin:/bin HOME="$WORK/root-home" TARNVIK_DB_PASSWORD="$DB_PASSWORD" \
    LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 timeout 60 /usr/bin/tarnvik --check 2>&1 9>&-)" || true
printf '%s\n' "$ROOT_CHECK" | sed 's/^/    root: /'
check "root's --check in its own environment attaches the store database" \
    grep -q '^OK     banco de dados' <<<"$ROOT_CHECK"
check "through a lock folder of root's alone (0700)" \
    test "$(stat -c '%a %U' "$WORK/root-home/.local/state/tarnvik/firebird")" = "700 root"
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
root_status() { # root's --status, bounded: a FIFO once held it for good
    env -i PATH=/usr/bin:/bin LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 timeout 10 /usr/bin/tarnvik --status 2>&1 9>&-
}
ROOT_STATUS="$(root_status)" || true
printf '%s\n' "$ROOT_STATUS" | sed 's/^/    root: /'
check "root's --status reads the state a member's agent wrote" \
    grep -q '^Banco de dados: conectado$' <<<"$ROOT_STATUS"

# ------------------------- the metrics folder and root's --status, attacked
# A member renamed the root-owned metrics folder away and put a forged one
# in its place; planted a FIFO (root's --status and node_exporter hung) or a
# link to a root-only file (its lines printed as labels) at tarnvik.prom; or
# wrote a stamp in the year 2100, never stale.
METRICS="$DATA/metrics"
PROM="$METRICS/tarnvik.prom"
cp -p "$PROM" "$WORK/prom.saved"
RENAMED=0
if as_store_user mv -T "$METRICS" "$DATA/metrics.old" 2>/dev/null; then
    RENAMED=1
    mv -T "$DATA/metrics.old" "$METRICS" # back, for what follows
fi
check "a member cannot rename the metrics folder away (the data folder is sticky)" \
    test "$RENAMED $(stat -c '%F %U' "$METRICS")" = "0 directory root"
as_store_user sh -c "rm -f $PROM && mkfifo $PROM" || demo_die "the member could not plant a FIFO"
ROOT_STATUS="$(root_status)" && STATUS=0 || STATUS=$?
check "a FIFO at tarnvik.prom does not hold root's --status (status $STATUS), and is said" \
    bash -c "test $STATUS != 124 && grep -q 'não é um arquivo comum' <<<\"\$1\"" - "$ROOT_STATUS"
as_store_user sh -c "rm -f $PROM && ln -s $ROOT_SECRET $PROM" || demo_die "the member could not plant a link"
ROOT_STATUS="$(root_status)" || true
check "a link at tarnvik.prom is not followed by root's --status" \
    bash -c "grep -q 'é um link simbólico' <<<\"\$1\" && ! grep -q ROOT-ONLY-CONTENT <<<\"\$1\"" - "$ROOT_STATUS"
as_store_user sh -c "rm -f $PROM && sed 's/^tarnvik_metrics_updated_timestamp_seconds .*/tarnvik_metrics_updated_timestamp_seconds 4102488000/' $WORK/prom.saved >$PROM" ||
    demo_die "the member could not forge the state"
ROOT_STATUS="$(root_status)" || true
printf '%s\n' "$ROOT_STATUS" | sed -n '1,2s/^/    root, forged: /p'
check "a stamp in the year 2100 is shown as such and stale" \
    bash -c "grep -q '^Estado gravado em: 01/01/2100 .*(data no futuro)$' <<<\"\$1\" && grep -q '^ATENÇÃO' <<<\"\$1\"" - "$ROOT_STATUS"
rm -f "$PROM"
cp -p "$WORK/prom.saved" "$PROM"
demo_stop_server
PENDING="$(demo_sql_value 'select count(*) from vendas where sincroniza = 0;') $(demo_sql_value 'select count(*) from sangria where sincroniza = 0;')"
check "the store database marks every sale and withdrawal sent (pending: $PENDING)" test "$PENDING" = "0 0"

STATE_LOG="$HOME_DIR/.local/state/tarnvik/tarnvik.log"
check "the user's log file keeps what the Progress log showed" \
    grep -q 'log  Sincronização finalizada com sucesso\.' "$STATE_LOG"
check "the user's log file holds no password" \
    sh -c "! grep -qF -e '$DB_PASSWORD' -e '$ADMIN_PASSWORD' '$STATE_LOG'"

# ------------------------------------------ a second member of the group
# The first member plants links to the second one's files where the second
# one's agent writes: the failure log and the request copy (the working
# folder is a shared one), and at the names the second one's embedded engine
# would open (it chmodded and sized them: the second member's secrets became
# 0660 and 1 MiB of lock table). The price list the first member's agent
# wrote stays: the data folder is sticky, so it is the first member's to
# replace or remove, and the second member's agent says it cannot.
printf 'alias ls=ls\n' >"$OTHER_HOME/.bashrc"
printf 'export A=1\n' >"$OTHER_HOME/.profile"
chown "$OTHER_UID:$STORE_GROUP" "$OTHER_HOME/.bashrc" "$OTHER_HOME/.profile"
chmod 666 "$OTHER_HOME/.bashrc" "$OTHER_HOME/.profile" # nothing but the links stops a write
cp "$OTHER_HOME/.bashrc" "$WORK/bashrc.before"
cp "$OTHER_HOME/.profile" "$WORK/profile.before"
as_store_user sh -c "rm -f $DATA/log_internet.txt && ln -s $OTHER_HOME/.bashrc $DATA/log_internet.txt &&
    ln -s $OTHER_HOME/.bashrc $SHARED/requisicao.json" ||
    demo_die "the first member could not plant the links"
OTHER_SECRETS="$OTHER_HOME/.config/tarnvik/secrets"
cp -p "$OTHER_SECRETS" "$WORK/secrets2.before"
as_store_user sh -c "mkdir -p /run/tarnvik/firebird $OTHER_HOME/.local/state/tarnvik/firebird; for name in fb_init fb12_trace fb12_trace_mutex; do ln -sf $OTHER_SECRETS /run/tarnvik/firebird/\$name; ln -sf $OTHER_SECRETS $OTHER_HOME/.local/state/tarnvik/firebird/\$name; done" 2>/dev/null || true
check "the first member could plant no name where the second one's engine keeps its lock files" \
    sh -c "! test -e /run/tarnvik/firebird && ! test -L $OTHER_HOME/.local/state/tarnvik/firebird/fb_init"
# One sale pending again, so that a request copy is written.
demo_sql_value 'update vendas set sincroniza = 0 where num_fat = (select min(num_fat) from vendas); commit;' >/dev/null
OTHER_LOG="$OTHER_HOME/.local/state/tarnvik/tarnvik.log"
cd "$SHARED"
# setpriv itself, not the shell function: $! must be Tarnvik.
setpriv --reuid="$OTHER_UID" --regid="$STORE_GROUP" --groups=tarnvik \
    "${OTHER_ENV[@]}" "$AUTOSTART" >"$WORK/tarnvik2.log" 2>&1 9>&- &
TARNVIK_PID=$!
said() { grep -qF "$1" "$OTHER_LOG" 2>/dev/null; }
check "with the service down, a log that is a link is refused and said" \
    wait_for 30 said "Não foi possível gravar $DATA/log_internet.txt"
demo_start_server
[ "$DEMO_PORT" = "$PORT" ] || demo_die "port $PORT was taken in the meantime; run again"
check "a request copy that is a link is refused and said" \
    wait_for 30 said "Não foi possível gravar o arquivo \"requisicao.json\""
# The list comes from the store database, which the second member's embedded
# engine attached through a lock folder of its own.
check "the second member's agent leaves the price list another account made, and says so" \
    wait_for 30 said "Não foi possível gravar $DATA/listagemCSV.txt"
check "the list is still the first member's" \
    test "$(stat -c %U "$DATA/listagemCSV.txt" 2>/dev/null)" = "$STORE_USER"
as_store_user rm -f "$DATA/listagemCSV.txt" || demo_die "the first member could not remove its own list"
list_by_other() { [ "$(stat -c '%u %a' "$DATA/listagemCSV.txt" 2>/dev/null)" = "$OTHER_UID 644" ]; }
check "once the first member took its list away, the second member's agent writes it" \
    wait_for 30 list_by_other
check "the price list is whole" test "$(wc -l <"$DATA/listagemCSV.txt")" -gt 100
# The first member can no longer freeze the list another account made, nor
# put a link in its place.
as_store_user sh -c "cp $DATA/listagemCSV.txt $DATA/.frozen && chmod 0444 $DATA/.frozen && mv -f $DATA/.frozen $DATA/listagemCSV.txt; ln -sf $OTHER_HOME/.profile $DATA/listagemCSV.txt; rm -f $DATA/.frozen" 2>/dev/null || true
check "the first member can neither freeze nor replace the list the second one's agent wrote" \
    sh -c "test ! -L $DATA/listagemCSV.txt && test \"\$(stat -c '%u %a' $DATA/listagemCSV.txt)\" = '$OTHER_UID 644'"
demo_stop_tarnvik
demo_stop_server
cd "$WORK"
check "the second member's agent has ended" sh -c "! pgrep -u $OTHER_UID -x tarnvik >/dev/null"
check "the second member's files behind the links are unchanged" \
    sh -c "cmp -s '$WORK/bashrc.before' '$OTHER_HOME/.bashrc' && cmp -s '$WORK/profile.before' '$OTHER_HOME/.profile'"
check "the log's and the request copy's links are still links" \
    sh -c "test -L $DATA/log_internet.txt && test -L $SHARED/requisicao.json"
check "the second member's secrets are as tarnvik-secrets wrote them (0600, unchanged)" \
    sh -c "test \"\$(stat -c %a $OTHER_SECRETS)\" = 600 && cmp -s $WORK/secrets2.before $OTHER_SECRETS"

# ------------------------------------------ without a desktop: the systemd unit
# The test machines run no systemd: the unit is checked by systemd-analyze,
# then its ExecStart line is run as the unit would run it (its account and
# group, its environment, its working folder) and a store day must arrive.
UNIT=/lib/systemd/system/tarnvik.service
check "the systemd unit is installed" test -s "$UNIT"
check "the unit is disabled until the store enables it" \
    sh -c "! ls /etc/systemd/system/*.wants/tarnvik.service >/dev/null 2>&1"
if command -v systemd-analyze >/dev/null 2>&1; then
    check "systemd-analyze verify accepts the unit" sh -c "systemd-analyze verify '$UNIT' >'$WORK/verify.log' 2>&1"
    sed 's/^/    /' "$WORK/verify.log"
fi
unit_value() { sed -n "s/^$1=//p" "$UNIT" | head -n 1; }
UNIT_USER="$(unit_value User)"
UNIT_GROUP="$(unit_value Group)"
UNIT_DIR="$(unit_value WorkingDirectory)"
read -r -a UNIT_ENV <<<"$(unit_value Environment)"
read -r -a UNIT_EXEC <<<"$(unit_value ExecStart)"
check "the unit's account exists and is a member of the group" \
    sh -c "id -nG '$UNIT_USER' | grep -qw tarnvik"
check "the unit's folder is its account's alone" \
    test "$(stat -c '%a %U' "$UNIT_DIR")" = "700 $UNIT_USER"
as_unit() { setpriv --reuid="$UNIT_USER" --regid="$UNIT_GROUP" --init-groups "$@"; }
# The unit's own environment, nothing more.
UNIT_RUN_ENV=(env -i PATH=/usr/bin:/bin "${UNIT_ENV[@]}" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8)
printf '%s\n%s\n' "$DB_PASSWORD" "$ADMIN_PASSWORD" |
    (cd "$UNIT_DIR" && as_unit "${UNIT_RUN_ENV[@]}" /usr/bin/tarnvik-secrets) >"$WORK/secrets3.log" 2>&1 ||
    { cat "$WORK/secrets3.log" >&2; demo_die "tarnvik-secrets failed for the unit's account"; }
# The day again: every sale and withdrawal pending, a fresh service.
demo_sql_value 'update vendas set sincroniza = 0; update sangria set sincroniza = 0; commit;' >/dev/null
rm -f "$DATA/log_internet.txt" "$DATA/listagemCSV.txt"
DEMO_PORT="$PORT"
demo_start_server
[ "$DEMO_PORT" = "$PORT" ] || demo_die "port $PORT was taken in the meantime; run again"
cd "$UNIT_DIR"
setpriv --reuid="$UNIT_USER" --regid="$UNIT_GROUP" --init-groups \
    "${UNIT_RUN_ENV[@]}" "${UNIT_EXEC[@]}" >"$WORK/headless.out" 2>"$WORK/headless.err" 9>&- &
TARNVIK_PID=$!
check "tarnvik --headless, started as the unit starts it, sends all $SALES_EXPECTED sales and $WITHDRAWALS_EXPECTED withdrawals" \
    wait_for 60 all_received
check "the Progress log goes to standard output (the journal)" \
    grep -q 'Sincronização finalizada com sucesso\.' "$WORK/headless.out"
grep -q 'Sincronização finalizada com sucesso\.' "$WORK/headless.out" ||
    sed -n '1,25s/^/    /p' "$WORK/headless.out" "$WORK/headless.err"
check "and to the account's persistent log" \
    grep -q 'log  Sincronização finalizada com sucesso\.' "$UNIT_DIR/state/tarnvik/tarnvik.log"
SECOND="$(as_store_user "${STORE_ENV[@]}" timeout 10 /usr/bin/tarnvik --headless 2>&1 9>&-)" && SECOND_STATUS=0 || SECOND_STATUS=$?
check "a second agent beside the headless one is refused by the same lock (status $SECOND_STATUS)" \
    sh -c "test '$SECOND_STATUS' = 3 && printf '%s' '$SECOND' | grep -q 'já está em execução'"
STOPPED_AT=$SECONDS
kill -TERM "$TARNVIK_PID" 2>/dev/null || true
STATUS=0
wait "$TARNVIK_PID" || STATUS=$?
TARNVIK_PID=""
check "SIGTERM ends the headless agent with status 0 within 5 s (status $STATUS, $((SECONDS - STOPPED_AT)) s)" \
    test "$STATUS" = 0 -a $((SECONDS - STOPPED_AT)) -le 5
demo_stop_server
cd "$WORK"

# --------------------------------------------------------- upgrade and purge
# A member's link where the metrics folder was, as an earlier release let a
# member put one: installing again puts the package's folder back, and the
# link's target is never worked through.
mv -T "$METRICS" "$WORK/metrics-moved"
mkdir -m 0755 "$WORK/member-metrics"
chown "$STORE_USER" "$WORK/member-metrics"
as_store_user ln -s "$WORK/member-metrics" "$METRICS" || demo_die "the member could not plant the metrics link"
install_package || demo_die "installing again failed"
check "installing again keeps the store's configPDV.txt" cmp -s "$OPT/configPDV.txt" "$WORK/store-configPDV.txt"
check "installing again keeps the folders' owners and modes" \
    test "$(stat -c '%a %U %G' "$OPT" "$DATA" | tr '\n' ' ')" = "755 root root 3775 root tarnvik "
check "installing again puts back the metrics folder a member replaced (root:tarnvik 2775)" \
    test "$(stat -c '%F %a %U %G' "$METRICS")" = "directory 2775 root tarnvik"
check "and leaves the owner and mode of what the member's link pointed at as they were" \
    test "$(stat -c '%a %U' "$WORK/member-metrics")" = "755 $STORE_USER"

# What a member leaves in the group's folders goes with them.
as_store_user sh -c "touch $DATA/member-note.txt $DATA/metrics/member.prom" ||
    demo_die "the store's user could not leave files in the group's folders"
# The store's accounts leave the group first: a group with members stays.
for account in "$STORE_USER" "$OTHER_USER"; do
    gpasswd -d "$account" tarnvik >/dev/null
done
dpkg --purge tarnvik >"$WORK/dpkg.log" 2>&1 || {
    cat "$WORK/dpkg.log" >&2
    demo_die "dpkg --purge failed"
}
INSTALLED=0
check "dpkg knows no tarnvik any more" sh -c "! dpkg-query -W tarnvik >/dev/null 2>&1"
for gone in "$OPT" "$DATA" /run/tarnvik /var/lib/tarnvik-agent /lib/systemd/system/tarnvik.service "$TEXTFILES/tarnvik.prom" /usr/bin/tarnvik /usr/bin/tarnvik-secrets /usr/share/applications/tarnvik.desktop \
    /etc/xdg/autostart/tarnvik.desktop /usr/share/icons/hicolor/128x128/apps/tarnvik.png; do
    check "purge removed $gone" sh -c "! test -e $gone && ! test -L $gone"
done
check "purge removed the group" sh -c '! getent group tarnvik >/dev/null'
check "purge removed the unit's account" sh -c '! getent passwd tarnvik-agent >/dev/null'
check "purge removed the folders' statoverrides" \
    sh -c "! dpkg-statoverride --list $OPT $DATA | grep -q ."
check "the store user's secrets file stays" test -s "$SECRETS_FILE"
check "the store user's log file stays" test -s "$STATE_LOG"

# ------------------------------- upgrade from the release before the data folder
# The previous release installed, and the store set up as its README said:
# the user in the group, the settings edited, the agent started with the
# session. It writes its failure log beside itself (the service is down); the
# price list it would write at its next receive run (three minutes away) is
# put there by the user, as that agent would have.
install_package "$PREVIOUS_DEB" || demo_die "installing the previous release failed"
INSTALLED=1
check "the previous release is installed ($PREVIOUS_VERSION)" \
    test "$(dpkg-query -W -f '${Version}' tarnvik)" = "$PREVIOUS_VERSION"
cp "$WORK/store-configPDV.txt" "$OPT/configPDV.txt"
demo_sql_value 'update vendas set sincroniza = 0 where num_fat = (select min(num_fat) from vendas); commit;' >/dev/null
mkdir -p "$DEMO_DIR/firebird-lock-old"
chown "$STORE_USER:$STORE_GROUP" "$DEMO_DIR/firebird-lock-old"
OLD_ENV=(env -i PATH=/usr/bin:/bin HOME="$HOME_DIR" USER="$STORE_USER" LOGNAME="$STORE_USER"
    XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_STATE_HOME="$HOME_DIR/.local/state"
    QT_QPA_PLATFORM=offscreen FIREBIRD_LOCK="$DEMO_DIR/firebird-lock-old"
    LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8)
OLD_AUTOSTART="$(sed -n 's/^Exec=//p' /etc/xdg/autostart/tarnvik.desktop)"
cd "$HOME_DIR"
# Started from a shell of its own that waits for it, as a session would, so
# that the agent is gone once it ends (not left for this script to reap).
(
    setpriv --reuid="$STORE_USER" --regid="$STORE_GROUP" --groups=tarnvik \
        "${OLD_ENV[@]}" "$OLD_AUTOSTART" >"$WORK/tarnvik-old.log" 2>&1 9>&-
    exit 0
) &
OLD_SESSION=$!
TARNVIK_PID=""
for _ in $(seq 1 50); do
    TARNVIK_PID="$(pgrep -P "$OLD_SESSION" -x tarnvik || true)"
    [ -n "$TARNVIK_PID" ] && break
    sleep 0.1
done
OLD_PID=$TARNVIK_PID
check "the previous release's agent writes its failure log beside itself" \
    wait_for 30 test -s "$OPT/log_internet.txt"
cp "$OPT/log_internet.txt" "$WORK/old-log"
as_store_user sh -c "printf '7891234567895|ARROZ 5KG|23,90|\r\n' >$OPT/listagemCSV.txt" ||
    demo_die "the store's user could not write the price list beside the program"
cp "$OPT/listagemCSV.txt" "$WORK/old-list"
check "the previous release's agent still runs, holding its lock in /run/lock" demo_tarnvik_running

# Two races on the upgrade's scripts by the member, each driven by inotify
# (scripts/link-race.py), each against a root-only file: the moment preinst
# makes the data folder, a link is renamed over the member's price list in
# the program's folder, before the list is copied (which followed it: the
# new list held the secret, readable by all); the moment postinst moves the
# older failure log into the data folder, a link is renamed over it, before
# it is given to the group (its chgrp and chmod followed it: the secret
# became root:tarnvik 0664).
RACE_LIST_SECRET="$WORK/root-secret-list"
RACE_LOG_SECRET="$WORK/root-secret-log"
printf 'ROOT-LIST-SECRET\n' >"$RACE_LIST_SECRET"
printf 'ROOT-LOG-SECRET\n' >"$RACE_LOG_SECRET"
chmod 600 "$RACE_LIST_SECRET" "$RACE_LOG_SECRET"
install -m 0755 "$ROOT/scripts/link-race.py" "$WORK/link-race.py"
as_store_user sh -c "printf 'FALHAS ANTIGAS\r\n' >$OPT/log_internet.old.txt" ||
    demo_die "the store's user could not write the older failure log beside the program"
as_store_user /usr/bin/python3 "$WORK/link-race.py" /var/lib tarnvik "$OPT/listagemCSV.txt" \
    "$RACE_LIST_SECRET" 300 >"$WORK/race-list.out" 2>&1 9>&- &
RACERS+=("$!")
as_store_user /usr/bin/python3 "$WORK/link-race.py" "$DATA" log_internet.old.txt \
    "$DATA/log_internet.old.txt" "$RACE_LOG_SECRET" 300 >"$WORK/race-log.out" 2>&1 9>&- &
RACERS+=("$!")
sleep 1 # both watching
# The names the upgrade's scripts keep the store's settings at, planted by
# the member while the program's folder was the group's: a folder where
# preinst sets the settings aside (they would be moved into the member's
# folder, or the upgrade stop), a link to a root-only file where postinst
# copies the example through.
RACE_NEW_SECRET="$WORK/root-secret-new"
printf 'ROOT-NEW-SECRET\n' >"$RACE_NEW_SECRET"
chmod 600 "$RACE_NEW_SECRET"
as_store_user sh -c "mkdir $OPT/.configPDV.txt.store && ln -s $RACE_NEW_SECRET $OPT/.configPDV.txt.new" ||
    demo_die "the store's user could not plant names beside the program"

# The upgrade, while that agent runs.
install_package || demo_die "the upgrade from the previous release failed"
sed 's/^/    dpkg: /' "$WORK/dpkg.log"
wait "${RACERS[@]}" || true
RACERS=()
say "the member's race on the price list: $(cat "$WORK/race-list.out")"
say "the member's race on the older failure log: $(cat "$WORK/race-log.out")"
check "the member's processes saw both moments (the data folder made, the log moved in)" \
    sh -c "! grep -qx 'not seen' '$WORK/race-list.out' '$WORK/race-log.out' && test -s '$WORK/race-list.out' && test -s '$WORK/race-log.out'"
check "preinst followed no link swapped in: the root-only file is as it was and the new list holds none of it" \
    sh -c "test \"\$(stat -c '%a %U %G %s' '$RACE_LIST_SECRET')\" = '600 root root 17' && ! grep -q ROOT-LIST-SECRET $DATA/listagemCSV.txt"
check "postinst followed no link swapped in: the root-only file is still root:root 0600, unwritten" \
    test "$(stat -c '%a %U %G %s' "$RACE_LOG_SECRET")" = "600 root root 16"
check "the upgrade installed $NEW_VERSION" test "$(dpkg-query -W -f '${Version}' tarnvik)" = "$NEW_VERSION"
check "the settings' names the member planted are gone, the store's settings kept byte for byte, the root-only file untouched" \
    sh -c "! test -e $OPT/.configPDV.txt.store && ! test -e $OPT/.configPDV.txt.new && ! test -L $OPT/.configPDV.txt.new && cmp -s '$WORK/store-configPDV.txt' $OPT/configPDV.txt && test \"\$(stat -c '%a %U %G %s' '$RACE_NEW_SECRET')\" = '600 root root 16'"
check "the store's price list is kept, in the data folder, where the price checkers' link points" \
    sh -c "cmp -s '$WORK/old-list' $DATA/listagemCSV.txt && cmp -s '$WORK/old-list' $OPT/listagemCSV.txt && test -L $OPT/listagemCSV.txt"
check "the kept price list is readable by all (0644)" test "$(stat -c %a "$DATA/listagemCSV.txt")" = 644
# What the log held is kept (the old agent may have added a line since).
check "the failure log moved to the data folder, group-writable (0664, group tarnvik)" \
    sh -c "cmp -s -n \$(stat -c %s '$WORK/old-log') '$WORK/old-log' $DATA/log_internet.txt && test \"\$(stat -c '%a %G' $DATA/log_internet.txt)\" = '664 tarnvik' && ! test -e $OPT/log_internet.txt"
say "the moved log: $(stat -c '%a %U %G %s' $DATA/log_internet.txt 2>&1), it held $(stat -c %s "$WORK/old-log") bytes before"
check "$OPT and everything in it is root's alone after the upgrade" opt_is_roots
check "the upgrade stopped the previous release's agent, and said so" \
    sh -c "! kill -0 $OLD_PID 2>/dev/null && grep -q 'stopping the Tarnvik of an earlier release' '$WORK/dpkg.log'"
OLD_RUNNING=0
kill -0 "$OLD_PID" 2>/dev/null && OLD_RUNNING=1
TARNVIK_PID=""
# The user starts the agent again: the new one runs, alone.
setpriv --reuid="$STORE_USER" --regid="$STORE_GROUP" --groups=tarnvik \
    "${STORE_ENV[@]}" "$AUTOSTART" >"$WORK/tarnvik-new.log" 2>&1 9>&- &
TARNVIK_PID=$!
sleep 3
pgrep -a -u "$STORE_USER" -x tarnvik | sed 's/^/    running: /' || true
check "after the upgrade one agent runs, the new one" \
    sh -c "kill -0 $TARNVIK_PID 2>/dev/null && test \"\$(pgrep -c -x -u $STORE_USER tarnvik)\" = 1"
demo_stop_tarnvik
if [ "$OLD_RUNNING" = 1 ]; then
    kill "$OLD_PID" 2>/dev/null || true
fi
wait "$OLD_SESSION" 2>/dev/null || true
cd "$WORK"
dpkg --purge tarnvik >"$WORK/dpkg.log" 2>&1 || {
    cat "$WORK/dpkg.log" >&2
    demo_die "dpkg --purge after the upgrade failed"
}
INSTALLED=0
check "purge after the upgrade leaves none of the folders" \
    sh -c "! test -e $OPT && ! test -e $DATA && ! test -e /run/tarnvik"

echo
if [ "${#FAILURES[@]}" -gt 0 ]; then
    echo "package test FAILED:"
    printf '  - %s\n' "${FAILURES[@]}"
    echo "--- program output ---"
    tail -n 30 "$WORK/tarnvik.log" || true
    exit 1
fi
echo "package test PASSED"
