#!/usr/bin/env bash
# Two releases rolled out as a franchise does it, through a signed apt
# repository of its own (apt-ftparchive and gpg, its key in /etc/apt/keyrings,
# a sources list with signed-by, all in a local folder read through file:/).
#
#   1. The field's checkers on the package: lintian (nothing but
#      dir-or-file-in-opt), hardening-check on every binary,
#      desktop-file-validate, promtool check rules, systemd-analyze
#      security (below 5) and, installed, verify.
#   2. A store on the last release whose configPDV.txt was a conffile (the
#      one package-test.sh builds from the history) is upgraded with apt to
#      this tree's release: its settings kept byte for byte, no .dpkg-* left,
#      no conffile left in dpkg's records.
#   3. The agent runs as the unit runs it, under the unit's sandbox
#      (scripts/unit-sandbox.sh), and uploads a store day.
#   4. The next release is made from a copy of this tree as the README says
#      (the release number raised, a changelog entry, the shipped example
#      changed), published, and installed with `apt-get install
#      --only-upgrade` non-interactively and with dpkg's default conffile
#      handling whatever this machine's dpkg.cfg says: no prompt, the store's
#      settings untouched, the new example beside them, the running agent on
#      the new release within a minute.
#   5. A rollback with apt, a reinstall, the unit enabled, a removal (no
#      agent left) and a purge (nothing left, no enable link).
#
#   scripts/release-test.sh [--build-dir DIR] [--previous-deb FILE]
#
# Needs root, the package built (scripts/package.sh) and the previous
# release's package (scripts/package-test.sh builds it into
# BUILD_DIR/previous-release; or --previous-deb). The next release is built in
# BUILD_DIR/release-test (with ccache, mostly from what the first compiled).
# A machine with the package installed is refused.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source-path=SCRIPTDIR source=demo/lib.sh
. "$ROOT/scripts/demo/lib.sh"

# shellcheck source-path=SCRIPTDIR source=lib/package-common.sh
. "$ROOT/scripts/lib/package-common.sh"

BUILD_DIR="$ROOT/build"
PREVIOUS_DEB=""
ARGS=("$@")
PACKAGE_TEST_NAME=release-test
PACKAGE_TEST_HELP_END=32
package_test_option() { return 1; }
package_parse_options "$@"
package_become_root
for tool in apt-ftparchive gpg lintian hardening-check promtool systemd-analyze desktop-file-validate unshare man; do
    command -v "$tool" >/dev/null 2>&1 || demo_die "$tool is missing: run scripts/install-deps.sh"
done
package_lock

OPT=/opt/tarnvik
SETTINGS=$OPT/configPDV.txt
EXAMPLE=/usr/share/tarnvik/configPDV.example.txt
UNIT=/lib/systemd/system/tarnvik.service
AGENT_USER=tarnvik-agent
FIRST_DEB="$(find "$BUILD_DIR/package" -maxdepth 1 -name 'tarnvik_*.deb' 2>/dev/null | head -n 1)"
[ -f "$FIRST_DEB" ] || demo_die "no package in $BUILD_DIR/package: build it with scripts/package.sh"
[ -n "$PREVIOUS_DEB" ] ||
    PREVIOUS_DEB="$(find "$BUILD_DIR/previous-release/package" -maxdepth 1 -name 'tarnvik_*.deb' 2>/dev/null | head -n 1)"
[ -f "$PREVIOUS_DEB" ] ||
    demo_die "no previous release's package: run scripts/package-test.sh first (it builds it) or give --previous-deb"
[ -x "$BUILD_DIR/tarnvik-demo-server" ] ||
    cmake --build "$BUILD_DIR" -j"$(nproc)" --target tarnvik-demo-server >/dev/null
FIRST_VERSION="$(dpkg-deb -f "$FIRST_DEB" Version)"
PREVIOUS_VERSION="$(dpkg-deb -f "$PREVIOUS_DEB" Version)"

# Everything the test puts on the machine goes again at the end. The store
# lives outside /tmp: the unit's /tmp is its own.
mkdir -p /srv
WORK="$(mktemp -d /srv/tarnvik-release.XXXXXX)"
chmod 755 "$WORK"
REPO="$WORK/repo"
KEYRING=/etc/apt/keyrings/tarnvik-release-test.gpg
SOURCES=/etc/apt/sources.list.d/tarnvik-release-test.list
INSTALLED=0
DEMO_DIR="$WORK/store"
demo_defaults
SANDBOX_PID=""
agents() { # the pids of every process running the package's program
    local exe
    for exe in /proc/[0-9]*/exe; do
        case "$(readlink "$exe" 2>/dev/null)" in
        "$OPT/tarnvik" | "$OPT/tarnvik (deleted)") exe="${exe#/proc/}"; echo "${exe%/exe}" ;;
        esac
    done
}
cleanup() {
    local pid
    for pid in $(agents); do kill -KILL "$pid" 2>/dev/null || true; done
    [ -z "$SANDBOX_PID" ] || wait "$SANDBOX_PID" 2>/dev/null || true
    demo_stop_server
    if [ "$INSTALLED" = 1 ]; then dpkg --purge tarnvik >/dev/null 2>&1 || true; fi
    rm -f "$KEYRING" "$SOURCES"
    rm -f /var/lib/apt/lists/*"${WORK//\//_}"* 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ------------------------------------------------------ the next release
# A copy of this tree (what git tracks or would, as it is now), changed as a
# franchise makes a release: the number raised, a changelog entry, and here
# the example's line 14. Built in a folder laid out as the main build, so
# that ccache finds what that one compiled; only the two programs (cpack
# would otherwise build every test first).
TREE="$BUILD_DIR/release-test/tree"
mkdir -p "$TREE"
find "$TREE" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
(cd "$ROOT" && git -c safe.directory='*' ls-files -z --cached --others --exclude-standard |
    tar -c --null --ignore-failed-read -T - -f - 2>/dev/null) | tar -x -C "$TREE"
NEXT_RELEASE=$(($(cat "$TREE/packaging/release") + 1))
NEXT_VERSION="${FIRST_VERSION%+r*}+r$NEXT_RELEASE"
echo "$NEXT_RELEASE" >"$TREE/packaging/release"
{
    printf 'tarnvik (%s) bookworm; urgency=medium\n\n' "$NEXT_VERSION"
    printf '  * The example settings wait 45 s for the franchise service.\n\n'
    printf ' -- Tarnvik developers <tarnvik@example.com>  %s\n\n' "$(date -R)"
    cat "$TREE/packaging/changelog"
} >"$TREE/packaging/changelog.new"
mv "$TREE/packaging/changelog.new" "$TREE/packaging/changelog"
sed -i 's/^TIMEOUT=30000\r$/TIMEOUT=45000\r/' "$TREE/packaging/configPDV.txt"
grep -q $'^TIMEOUT=45000\r$' "$TREE/packaging/configPDV.txt" || demo_die "the example's line 14 was not TIMEOUT=30000"
say "building release $NEXT_VERSION in $TREE/build"
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
    LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$TREE"
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    export CCACHE_NOHASHDIR=1
fi
JOBS="$(nproc)"
JOBS=$((JOBS < 6 ? JOBS : 6))
BUILT_AT=$SECONDS
if ! {
    cmake -S "$TREE" -B "$TREE/build" -DTARNVIK_WERROR=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        "${LAUNCHER[@]}" &&
        cmake --build "$TREE/build" -j"$JOBS" --target tarnvik tarnvik-secrets &&
        rm -rf "$TREE/build/package" &&
        (cd "$TREE/build" && cpack -G DEB -B "$TREE/build/package")
} >"$BUILD_DIR/release-test/build.log" 2>&1; then
    tail -n 30 "$BUILD_DIR/release-test/build.log" >&2
    demo_die "the next release does not build"
fi
NEXT_DEB="$(find "$TREE/build/package" -maxdepth 1 -name 'tarnvik_*.deb' | head -n 1)"
say "built $NEXT_DEB in $((SECONDS - BUILT_AT)) s"
check "the releases' versions follow one another: $PREVIOUS_VERSION < $FIRST_VERSION < $NEXT_VERSION" \
    sh -c "dpkg --compare-versions '$PREVIOUS_VERSION' lt '$FIRST_VERSION' &&
        dpkg --compare-versions '$FIRST_VERSION' lt '$NEXT_VERSION' &&
        test \"\$(dpkg-deb -f '$NEXT_DEB' Version)\" = '$NEXT_VERSION'"

# ------------------------------------------------ the field's checkers
for deb in "$FIRST_DEB" "$NEXT_DEB"; do
    lintian --tag-display-limit 0 "$deb" >"$WORK/lintian.log" 2>&1 || true
    grep -E '^[EW]: ' "$WORK/lintian.log" | grep -v ' dir-or-file-in-opt ' >"$WORK/lintian.bad" || true
    say "lintian $(basename "$deb"): $(grep -c '^E: ' "$WORK/lintian.log" || true) errors, $(grep -c '^W: ' "$WORK/lintian.log" || true) warnings, $(grep -c ' dir-or-file-in-opt ' "$WORK/lintian.log" || true) of them dir-or-file-in-opt"
    sed 's/^/    /' "$WORK/lintian.bad"
    check "lintian finds no error or warning but dir-or-file-in-opt in $(basename "$deb")" test ! -s "$WORK/lintian.bad"
done
UNPACKED="$WORK/unpacked"
dpkg-deb -x "$FIRST_DEB" "$UNPACKED"
for binary in "$UNPACKED$OPT/tarnvik" "$UNPACKED$OPT/tarnvik-secrets"; do
    # Bookworm's dpkg-buildflags gives no CET flags (-fcf-protection).
    hardening-check --nocfprotection "$binary" >"$WORK/hardening.log" 2>&1 &&
        HARDENED=0 || HARDENED=$?
    sed 's/^/    /' "$WORK/hardening.log"
    check "$(basename "$binary") is built with PIE, stack protector, fortify, full RELRO and -z now" test "$HARDENED" = 0
done
check "the desktop entries are valid" desktop-file-validate \
    "$UNPACKED/usr/share/applications/tarnvik.desktop" "$UNPACKED/etc/xdg/autostart/tarnvik.desktop"
check "promtool accepts the shipped alert rules" \
    sh -c "promtool check rules '$UNPACKED/usr/share/tarnvik/tarnvik-alerts.yml' >'$WORK/promtool.log' 2>&1"
sed 's/^/    /' "$WORK/promtool.log"
systemd-analyze security --offline=true --no-pager "$UNPACKED$UNIT" >"$WORK/security.log" 2>&1 || true
EXPOSURE="$(sed -n 's/.*Overall exposure level for tarnvik.service: \([0-9.]*\) .*/\1/p' "$WORK/security.log")"
say "systemd-analyze security: $(grep 'Overall exposure' "$WORK/security.log" || echo '(no figure)')"
check "systemd-analyze security rates the unit below 5 (MEDIUM or better)" \
    awk -v e="${EXPOSURE:-99}" 'BEGIN { exit !(e < 5) }'
check "configPDV.txt is no conffile of the package" \
    sh -c "! dpkg-deb --ctrl-tarfile '$FIRST_DEB' | tar -xO ./conffiles | grep -q configPDV"

# ------------------------------------------ the franchise's signed repository
export GNUPGHOME="$WORK/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'Tarnvik release test <tarnvik@example.com>' \
    ed25519 sign never 2>/dev/null
mkdir -p /etc/apt/keyrings "$REPO/pool" "$REPO/dists/bookworm/main/binary-$(dpkg --print-architecture)"
gpg --batch --export >"$KEYRING"
chmod 644 "$KEYRING"
printf 'deb [signed-by=%s] file:%s bookworm main\n' "$KEYRING" "$REPO" >"$SOURCES"
publish() { # publish DEB...: adds the packages and signs the index again
    cp "$@" "$REPO/pool/"
    (
        cd "$REPO"
        apt-ftparchive packages pool >"dists/bookworm/main/binary-$(dpkg --print-architecture)/Packages"
        apt-ftparchive -o APT::FTPArchive::Release::Origin=Franquia \
            -o APT::FTPArchive::Release::Label=Tarnvik -o APT::FTPArchive::Release::Suite=bookworm \
            -o APT::FTPArchive::Release::Codename=bookworm \
            -o APT::FTPArchive::Release::Architectures="$(dpkg --print-architecture)" \
            -o APT::FTPArchive::Release::Components=main release dists/bookworm >"$WORK/Release"
        mv "$WORK/Release" dists/bookworm/Release
        rm -f dists/bookworm/InRelease dists/bookworm/Release.gpg
        gpg --batch --quiet --clearsign -o dists/bookworm/InRelease dists/bookworm/Release
        gpg --batch --quiet -abs -o dists/bookworm/Release.gpg dists/bookworm/Release
    )
    chmod -R a+rX "$REPO"
}
# apt on this one source only (no network), the other lists left as they
# are; a store's dpkg as Debian ships it: no --force-conf* from this
# machine's dpkg.cfg, and nobody to answer a prompt.
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dir::Etc::sourcelist="$SOURCES"
    -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0
    "${DPKG_AS_SHIPPED[@]/#/-oDpkg::Options::=}")
apt_run() { # apt_run LOG apt-get-arguments...: never waits on a terminal
    local log="$1"
    shift
    "${APT[@]}" "$@" </dev/null >"$log" 2>&1 && return 0
    sed 's/^/    apt: /' "$log" | tail -n 25
    return 1
}
installed_version() { dpkg-query -W -f '${Version}' tarnvik 2>/dev/null; }
leftovers() { find "$OPT" -maxdepth 1 \( -name '*.dpkg-*' -o -name '.configPDV.txt.*' \) -print 2>/dev/null; }

publish "$PREVIOUS_DEB" "$FIRST_DEB"
check "apt update reads the signed repository" apt_run "$WORK/update.log" update
check "apt refuses nothing about its signature" sh -c "! grep -qiE 'NO_PUBKEY|not signed|insecure' '$WORK/update.log'"

# --------------------- from the release whose configPDV.txt was a conffile
INSTALLED=1
apt_run "$WORK/apt.log" install -y "tarnvik=$PREVIOUS_VERSION" || demo_die "apt could not install $PREVIOUS_VERSION"
check "apt installed $PREVIOUS_VERSION" test "$(installed_version)" = "$PREVIOUS_VERSION"
demo_firebird_env
demo_create_database
SALES_EXPECTED="$(demo_sql_value 'select count(*) from vendas where sincroniza = 0;')"
WITHDRAWALS_EXPECTED="$(demo_sql_value 'select count(*) from sangria where sincroniza = 0;')"
demo_start_server
DEMO_BASE="$DEMO_DIR/pos.fdb"
demo_write_config
cp "$DEMO_DIR/configPDV.txt" "$SETTINGS"
cp "$SETTINGS" "$WORK/store-settings"
check "the store's settings differ from the shipped example (an edited conffile)" \
    sh -c "! cmp -s '$SETTINGS' '$UNPACKED/usr/share/tarnvik/configPDV.example.txt'"
apt_run "$WORK/apt.log" install -y --only-upgrade tarnvik || demo_die "the upgrade to $FIRST_VERSION failed"
check "apt upgraded to $FIRST_VERSION" test "$(installed_version)" = "$FIRST_VERSION"
check "no conffile prompt" sh -c "! grep -q 'Configuration file' '$WORK/apt.log'"
check "the store's configPDV.txt is kept byte for byte over the conffile's end" cmp -s "$SETTINGS" "$WORK/store-settings"
check "nothing is left beside it ($(leftovers | tr '\n' ' '))" test -z "$(leftovers)"
check "dpkg no longer counts configPDV.txt a conffile of the package" \
    sh -c "! dpkg-query -W -f '\${Conffiles}' tarnvik | grep -q configPDV"
check "the example is installed as $EXAMPLE" cmp -s "$EXAMPLE" "$UNPACKED/usr/share/tarnvik/configPDV.example.txt"

# ----------------------------------- the installed package and its manuals
check "systemd-analyze verify accepts the installed unit" \
    sh -c "systemd-analyze verify '$UNIT' >'$WORK/verify.log' 2>&1 && ! grep -q . '$WORK/verify.log'"
sed 's/^/    /' "$WORK/verify.log"
check "man tarnvik and man tarnvik-secrets show the installed pages" \
    sh -c "man -P cat tarnvik 2>/dev/null | grep -q 'tarnvik-secrets' && man -P cat tarnvik-secrets 2>/dev/null | grep -q 'Argon2id'"
check "the changelog of the release is where apt changelog reads it" \
    sh -c "zcat /usr/share/doc/tarnvik/changelog.gz | head -n 1 | grep -qF 'tarnvik ($FIRST_VERSION)'"
MENU_OUT="$(setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin \
    "$(sed -n 's/^Exec=//p' /usr/share/applications/tarnvik.desktop)" 2>&1 </dev/null)" && MENU_STATUS=0 || MENU_STATUS=$?
check "the menu entry tells an account outside the group why Tarnvik does not start (status $MENU_STATUS)" \
    sh -c "test '$MENU_STATUS' = 1 && printf '%s' '$MENU_OUT' | grep -q 'grupo tarnvik'"

# ------------------------------------------ the agent, sandboxed as the unit
SANDBOX=("$ROOT/scripts/unit-sandbox.sh" "$UNIT" --rw "$DEMO_DIR"
    --env LANG=pt_BR.UTF-8 --env LC_ALL=pt_BR.UTF-8)
chgrp -R tarnvik "$DEMO_DIR"
chmod -R g+rwX "$DEMO_DIR"
printf 'release-db\nrelease-admin\n' | "${SANDBOX[@]}" -- /usr/bin/tarnvik-secrets >"$WORK/secrets.log" 2>&1 ||
    { cat "$WORK/secrets.log" >&2; demo_die "tarnvik-secrets failed in the unit's sandbox"; }
# What the sandbox allows and refuses, seen from inside it.
HOST_TMP_FILE="$(mktemp /tmp/tarnvik-release-test.XXXXXX)"
check "inside the sandbox the system, the homes and the host's /tmp are out of reach, the data folder is not" \
    "${SANDBOX[@]}" -- sh -c "! touch $OPT/x /etc/x /usr/x 2>/dev/null && ! ls /root /home >/dev/null 2>&1 &&
        ! test -e '$HOST_TMP_FILE' && touch /tmp/x /var/lib/tarnvik/.sandbox && rm /var/lib/tarnvik/.sandbox"
rm -f "$HOST_TMP_FILE"
"${SANDBOX[@]}" >"$WORK/agent.out" 2>"$WORK/agent.err" &
SANDBOX_PID=$!
agent_pid() { pgrep -u "$AGENT_USER" -x tarnvik | head -n 1; }
for _ in $(seq 1 50); do
    TARNVIK_PID="$(agent_pid || true)"
    [ -n "$TARNVIK_PID" ] && break
    sleep 0.1
done
wait_for() { # wait_for SECONDS command...
    local limit=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$limit" ] || return 1
        sleep 0.5
    done
}
all_received() { [ "$(demo_received_counts)" = "$SALES_EXPECTED $WITHDRAWALS_EXPECTED" ]; }
check "the headless agent, sandboxed as the unit, sends all $SALES_EXPECTED sales and $WITHDRAWALS_EXPECTED withdrawals" \
    wait_for 60 all_received
all_received || sed -n '1,25s/^/    /p' "$WORK/agent.out" "$WORK/agent.err"
check "it writes its state for monitoring" wait_for 10 test -s /var/lib/tarnvik/metrics/tarnvik.prom

# ------------------------------------------------------ the next release
publish "$NEXT_DEB"
apt_run "$WORK/update.log" update || demo_die "apt update failed after publishing $NEXT_VERSION"
UPGRADE_STATUS=0
apt_run "$WORK/apt.log" install -y --only-upgrade tarnvik || UPGRADE_STATUS=$?
check "the upgrade to $NEXT_VERSION runs unattended (status $UPGRADE_STATUS)" test "$UPGRADE_STATUS" = 0
check "apt upgraded to $NEXT_VERSION, configured" \
    test "$(dpkg-query -W -f '${Version} ${Status}' tarnvik)" = "$NEXT_VERSION install ok installed"
check "no conffile prompt" sh -c "! grep -q 'Configuration file' '$WORK/apt.log'"
check "the store's configPDV.txt is untouched" cmp -s "$SETTINGS" "$WORK/store-settings"
check "the new example is installed beside it" grep -q $'^TIMEOUT=45000\r$' "$EXAMPLE"
check "nothing is left beside the store's settings" test -z "$(leftovers)"
check "the changelog says what the new release changed" \
    sh -c "zcat /usr/share/doc/tarnvik/changelog.gz | head -n 1 | grep -qF 'tarnvik ($NEXT_VERSION)'"
# Within a minute the running agent finds its program replaced and starts
# again on the new one (the same process), which --status and the metrics
# then say.
on_release() { # on_release N: the agent runs the installed program, release N
    local pid
    pid="$(agent_pid)" || return 1
    [ "$(readlink "/proc/$pid/exe")" = "$OPT/tarnvik" ] || return 1
    TARNVIK_PID="$pid"
    /usr/bin/tarnvik --status 2>/dev/null | grep -q "^Versão: .* (release $1)" &&
        grep '^tarnvik_info{' /var/lib/tarnvik/metrics/tarnvik.prom | grep -q "release=\"$1\""
}
UPGRADED_AT=$SECONDS
check "within a minute the running agent is on $NEXT_VERSION, and --status and the metrics say so" \
    wait_for 60 on_release "$NEXT_RELEASE"
say "the agent was on the new release $((SECONDS - UPGRADED_AT)) s after the upgrade"
/usr/bin/tarnvik --status 2>&1 | sed -n 's/^\(Versão: .*\)/    \1/p'
apt_run "$WORK/changelog.log" changelog tarnvik || true
check "apt changelog tarnvik shows the new release's entry" grep -qF "tarnvik ($NEXT_VERSION)" "$WORK/changelog.log"
# ------------------------------------------------- rollback and reinstall
apt_run "$WORK/apt.log" install -y --allow-downgrades "tarnvik=$FIRST_VERSION" ||
    FAILURES+=("the rollback with apt")
check "the rollback with apt installed $FIRST_VERSION again" test "$(installed_version)" = "$FIRST_VERSION"
check "the rollback keeps the store's settings" cmp -s "$SETTINGS" "$WORK/store-settings"
check "the rollback brings back that release's example" grep -q $'^TIMEOUT=30000\r$' "$EXAMPLE"
ROLLED_BACK_AT=$SECONDS
check "within a minute the running agent is back on $FIRST_VERSION" \
    wait_for 60 on_release "${FIRST_VERSION##*+r}"
say "the agent was on the release rolled back to $((SECONDS - ROLLED_BACK_AT)) s after the rollback"
apt_run "$WORK/apt.log" install -y --reinstall tarnvik || FAILURES+=("the reinstall with apt")
check "the reinstall keeps the store's settings and leaves nothing beside them" \
    sh -c "cmp -s '$SETTINGS' '$WORK/store-settings' && test -z \"\$(find $OPT -maxdepth 1 -name '*.dpkg-*')\""

# ------------------------------------------------------- removal and purge
# The store enabled the unit (with systemd not running, systemctl only
# makes the link).
systemctl enable tarnvik.service >/dev/null 2>&1 || true
check "the store enabled the unit" test -L /etc/systemd/system/multi-user.target.wants/tarnvik.service
check "an agent runs before the removal" sh -c "test -n \"\$(pgrep -u $AGENT_USER -x tarnvik)\""
apt_run "$WORK/apt.log" remove -y tarnvik || FAILURES+=("the removal with apt")
sed -n 's/^\(tarnvik: .*\)/    \1/p' "$WORK/apt.log"
check "the removal left no agent running ($(agents | tr '\n' ' '))" test -z "$(agents)"
[ -z "$SANDBOX_PID" ] || wait "$SANDBOX_PID" 2>/dev/null || true
SANDBOX_PID=""
check "the removal keeps the store's settings" cmp -s "$SETTINGS" "$WORK/store-settings"
apt_run "$WORK/apt.log" purge -y tarnvik || FAILURES+=("the purge with apt")
INSTALLED=0
check "dpkg knows no tarnvik any more" sh -c "! dpkg-query -W tarnvik >/dev/null 2>&1"
LEFT="$(find /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled \
    /var/lib/systemd/deb-systemd-helper-masked -name 'tarnvik*' 2>/dev/null | tr '\n' ' ' || true)"
check "purge leaves no enable link nor mask nor helper state of the unit ($LEFT)" test -z "$LEFT"
for gone in "$OPT" /var/lib/tarnvik /var/lib/tarnvik-agent /run/tarnvik "$UNIT" /usr/share/tarnvik /usr/share/doc/tarnvik; do
    check "purge removed $gone" sh -c "! test -e $gone && ! test -L $gone"
done
demo_stop_server

echo
if [ "${#FAILURES[@]}" -gt 0 ]; then
    echo "release test FAILED:"
    printf '  - %s\n' "${FAILURES[@]}"
    exit 1
fi
echo "release test PASSED"
