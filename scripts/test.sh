#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, starts the local
# Firebird server for the TCP tests, runs every test (the fuzz corpora
# included), then the demo check (the real program, left alone, uploads a
# store day to the demo web service), the short chaos run and finally the
# package test (the Debian package installed, run, and purged; needs root,
# as in CI) and the release test (two releases through a signed apt
# repository).
set -euo pipefail
cd "$(dirname "$0")/.."

export TARNVIK_TEST_FB_PASSWORD="${TARNVIK_TEST_FB_PASSWORD:-tarnvik-ci}"

# Each step's time, so that a slow run says where it went.
STARTED=$SECONDS
step() {
    local name="$1" began=$SECONDS
    shift
    "$@"
    printf 'test.sh: %s took %d s (%d s so far)\n' "$name" $((SECONDS - began)) $((SECONDS - STARTED))
}

CORES="$(nproc)"
# The tests wait on real time-outs; more of them at once than the machine
# has cores, or than a loaded CI machine serves on time, makes them flaky.
TEST_JOBS=$((CORES < 4 ? CORES : 4))
TEST_JOBS=$((TEST_JOBS < 2 ? 2 : TEST_JOBS))

step "installing the packages" ./scripts/install-deps.sh

# ccache (installed by the step above): on a fresh machine its cache starts
# empty, but the release test's build of the next release then reuses what
# this build compiled. The sloppiness lets it cache the sources built on a
# precompiled header.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    # The release test builds the next release in a copy of the tree: the
    # build's folder kept out of the hash lets it reuse these objects.
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
    LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

step "configuring" cmake -S . -B build -DTARNVIK_WERROR=ON "${LAUNCHER[@]}"
step "building" cmake --build build -j"$CORES"
step "starting Firebird" ./scripts/start-firebird.sh
step "the tests" ctest --test-dir build --output-on-failure -j"$TEST_JOBS"
step "the demo check" ./scripts/demo-check.sh --no-install --no-build --build-dir build
# The program killed at random moments while it drains sales to a faulty
# service: nothing lost, nothing held twice (short form; the long one is
# scripts/chaos.sh without options).
step "the chaos run" ./scripts/chaos.sh --short --no-build --build-dir build
step "the package test" ./scripts/package-test.sh --no-install --build-dir build
# Two releases through a signed apt repository: upgrade, rollback, reinstall,
# removal and purge as a franchise's stores go through them.
step "the release test" ./scripts/release-test.sh --build-dir build
