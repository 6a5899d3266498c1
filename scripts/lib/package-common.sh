# shellcheck shell=bash
# What the package test and the release test (scripts/package-test.sh,
# scripts/release-test.sh) share: the options both take, their report lines,
# root (or sudo), and the lock that keeps them from installing and purging
# the same package under each other. Sourced after demo/lib.sh, with
# PACKAGE_TEST_NAME (the report lines' prefix) and PACKAGE_TEST_HELP_END (the
# last line of the script's header that --help prints) and ARGS (the
# script's arguments) set.

# dpkg as Debian ships it. A machine's dpkg.cfg may force a conffile answer
# (this kind of machine has force-confold in /etc/dpkg/dpkg.cfg.d), and then
# an upgrade that would stop a stock store at a conffile prompt passes
# silently: every install and upgrade of these tests refuses all four, so
# such a prompt fails them (standard input is never a terminal).
DPKG_AS_SHIPPED=(--refuse-confold --refuse-confnew --refuse-confdef --refuse-confmiss)

# package_parse_options "$@": --build-dir, --previous-deb and --help; any
# other option goes to the script's package_test_option, which returns 1 for
# one it does not know.
package_parse_options() {
    while [ $# -gt 0 ]; do
        case "$1" in
        --build-dir) BUILD_DIR="$(mkdir -p "$2" && cd "$2" && pwd)"; shift ;;
        --previous-deb) PREVIOUS_DEB="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift ;;
        -h | --help) sed -n "2,${PACKAGE_TEST_HELP_END}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) package_test_option "$1" || demo_die "unknown option $1 (see --help)" ;;
        esac
        shift
    done
}

say() { printf '%s: %s\n' "$PACKAGE_TEST_NAME" "$*"; }
FAILURES=()
check() { # check "what" command...: records a failure instead of stopping
    local what="$1"
    shift
    if "$@"; then say "ok: $what"; else FAILURES+=("$what"); say "FAILED: $what"; fi
}

# package_become_root [sudo option...]: runs the script again under sudo
# when not root; without sudo, says it skipped and exits with success.
package_become_root() {
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then exec sudo "$@" "$0" "${ARGS[@]}"; fi
        say "skipped: installing a package needs root (or sudo)"
        exit 0
    fi
}

# One package test per machine at a time (fd 9 holds the lock until the
# script ends), and none on a machine with the package installed: purging it
# would take its configuration.
package_lock() {
    local lock_dir=/run/lock
    [ -d "$lock_dir" ] || lock_dir="${TMPDIR:-/tmp}"
    exec 9>"$lock_dir/tarnvik-package-test.lock"
    flock -w 900 9 || demo_die "another package test still runs"
    if dpkg-query -W -f '${Status}' tarnvik 2>/dev/null | grep -q ' installed$'; then
        demo_die "the tarnvik package is installed on this machine; purge it first (dpkg --purge tarnvik)"
    fi
}
