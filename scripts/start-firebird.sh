#!/usr/bin/env bash
# Makes sure the local Firebird server answers on 127.0.0.1:3050 and that its
# SYSDBA password is $TARNVIK_TEST_FB_PASSWORD (default tarnvik-ci), which is
# what the TCP tests and the demo use. Safe to run again: a server that is
# already up with that password is left alone.
set -euo pipefail

PASSWORD="${TARNVIK_TEST_FB_PASSWORD:-tarnvik-ci}"
HOST=127.0.0.1
PORT=3050
ATTACH="$HOST" # client address prefix of the default port
SERVER=/usr/sbin/firebird
SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb
DEBIAN_PASSWORD_FILE=/etc/firebird/3.0/SYSDBA.password
SERVER_LOG=/var/log/firebird/tarnvik-server.out

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

die() {
    echo "start-firebird: $*" >&2
    exit 1
}

sql_quote() { printf "'%s'" "${1//\'/\'\'}"; }

listening() { (exec 3<>"/dev/tcp/$HOST/$PORT") 2>/dev/null; }

# True when SYSDBA/$1 can attach over TCP. A throw-away database is created
# and dropped through the server, so nothing has to exist beforehand.
password_works() {
    local dir rc=0
    dir="$(mktemp -d)"
    chmod 0777 "$dir" # the server may run as another user
    cat >"$dir/check.sql" <<EOF
CREATE DATABASE $(sql_quote "$ATTACH:$dir/check.fdb") USER 'SYSDBA' PASSWORD $(sql_quote "$1");
DROP DATABASE;
EOF
    isql-fb -q -b -i "$dir/check.sql" >/dev/null 2>&1 || rc=$?
    rm -rf "$dir"
    return "$rc"
}

# Changes SYSDBA's password through the running server, logged in with $1.
alter_password_over_tcp() {
    local dir rc=0
    dir="$(mktemp -d)"
    chmod 0777 "$dir"
    cat >"$dir/alter.sql" <<EOF
CREATE DATABASE $(sql_quote "$ATTACH:$dir/alter.fdb") USER 'SYSDBA' PASSWORD $(sql_quote "$1");
CREATE OR ALTER USER SYSDBA PASSWORD $(sql_quote "$PASSWORD") USING PLUGIN Srp;
COMMIT;
DROP DATABASE;
EOF
    isql-fb -q -b -i "$dir/alter.sql" >/dev/null || rc=$?
    rm -rf "$dir"
    return "$rc"
}

# With the server down the security database can be opened directly
# (embedded), which needs no current password.
set_password_embedded() {
    local script
    script="$(mktemp)"
    cat >"$script" <<EOF
CREATE OR ALTER USER SYSDBA PASSWORD $(sql_quote "$PASSWORD") USING PLUGIN Srp;
COMMIT;
EOF
    chmod 0644 "$script"
    $SUDO isql-fb -q -b -user SYSDBA -i "$script" "$SECURITY_DB" ||
        { rm -f "$script"; die "could not set the SYSDBA password in $SECURITY_DB"; }
    rm -f "$script"
}

command -v isql-fb >/dev/null || die "isql-fb not found — run scripts/install-deps.sh first"
[ -x "$SERVER" ] || die "$SERVER not found — run scripts/install-deps.sh first"

if listening; then
    if password_works "$PASSWORD"; then
        echo "start-firebird: server already listening on $HOST:$PORT with the test password"
        exit 0
    fi
    # A server started by the distribution's service has the random password
    # that the package recorded; switch it to the test password.
    old=""
    if $SUDO test -r "$DEBIAN_PASSWORD_FILE"; then
        old="$($SUDO sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$DEBIAN_PASSWORD_FILE")"
    fi
    if [ -n "$old" ] && password_works "$old"; then
        alter_password_over_tcp "$old" || die "could not change the SYSDBA password on $HOST:$PORT"
        $SUDO sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"${PASSWORD//\//\\/}\"/" "$DEBIAN_PASSWORD_FILE"
        password_works "$PASSWORD" || die "SYSDBA password change on $HOST:$PORT did not take"
        echo "start-firebird: SYSDBA password of the running server set to the test password"
        exit 0
    fi
    die "a Firebird server listens on $HOST:$PORT but refuses SYSDBA with the test password;" \
        "stop it (or export TARNVIK_TEST_FB_PASSWORD with its password) and run this again"
fi

set_password_embedded

$SUDO mkdir -p "$(dirname "$SERVER_LOG")"
# Detached from this shell so that it outlives the script (no service manager).
$SUDO sh -c "setsid nohup '$SERVER' >>'$SERVER_LOG' 2>&1 </dev/null &"

for _ in $(seq 1 60); do
    if listening; then
        password_works "$PASSWORD" ||
            die "server started on $HOST:$PORT but refuses SYSDBA with the test password"
        echo "start-firebird: server listening on $HOST:$PORT"
        exit 0
    fi
    sleep 0.5
done
die "Firebird did not start listening on $HOST:$PORT within 30 s; see $SERVER_LOG"
