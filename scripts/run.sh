#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarnvik in build/demo/ against
# a local database created from the POS schema. The program reads
# configPDV.txt from its own folder, so it runs from a copy placed there.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"

./scripts/install-deps.sh
cmake -S . -B build -DTARNVIK_WERROR=ON
cmake --build build -j2 --target tarnvik

DEMO="$ROOT/build/demo"
DB="$DEMO/pos.fdb"
mkdir -p "$DEMO"

if [ ! -f "$DB" ]; then
    script="$(mktemp)"
    {
        echo "SET NAMES UTF8;"
        echo "CREATE DATABASE '${DB//\'/\'\'}' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252;"
        cat tests/fixtures/schema.sql
        echo "INSERT INTO FILIAL (ID, FRANQUIA, RAZAO_SOCIAL, ENVIA, RECEBE)"
        echo "  VALUES (1, 'DEMO', 'Loja de Demonstração', 1, 1);"
        echo "COMMIT;"
    } >"$script"
    rc=0
    isql-fb -q -b -i "$script" || rc=$?
    rm -f "$script"
    if [ "$rc" -ne 0 ]; then
        rm -f "$DB"
        echo "run: could not create the demo database $DB" >&2
        exit 1
    fi
fi

# The database line holds at most 50 characters; a long checkout path falls
# back to the file name, which a local attachment resolves in the working
# folder (the program runs from $DEMO).
DB_SETTING="$DB"
if [ "${#DB_SETTING}" -gt 50 ]; then DB_SETTING="pos.fdb"; fi

# Fixed-width labels: the value starts right after each label (see the
# settings reader). Line 1 empty: a local attachment of the file on line 2.
printf '%s\r\n' \
    "SERVIDOR=" \
    "BASE=$DB_SETTING" \
    "TERMINAL =1" \
    "[BALANCA]" \
    "BALANCA_EAN=" \
    "BALANCA_PORTA=" \
    "BALANCA_MODELO =" \
    "BALANCA_BAUD =" \
    "BALANCA_CONEXAO=" \
    "BALANCA_TIMEOUT=" \
    "[WEB]" \
    "URL =" \
    "FRQ =DEMO" \
    "TIMEOUT=5000" >"$DEMO/configPDV.txt"

cp build/tarnvik "$DEMO/tarnvik"

# A local attachment does not check the password; the program still wants one.
export TARNVIK_DB_PASSWORD="${TARNVIK_DB_PASSWORD:-${TARNVIK_TEST_FB_PASSWORD:-tarnvik-ci}}"

cd "$DEMO"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a ./tarnvik
fi
exec ./tarnvik
