#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, starts the local
# Firebird server for the TCP tests, runs every test (the fuzz corpora
# included), then the demo check (the real program, left alone, uploads a
# store day to the demo web service), the short chaos run and finally the
# package test (the Debian package installed, run, and purged; needs root,
# as in CI).
set -euo pipefail
cd "$(dirname "$0")/.."

export TARNVIK_TEST_FB_PASSWORD="${TARNVIK_TEST_FB_PASSWORD:-tarnvik-ci}"

./scripts/install-deps.sh
cmake -S . -B build -DTARNVIK_WERROR=ON
cmake --build build -j2
./scripts/start-firebird.sh
ctest --test-dir build --output-on-failure -j2
./scripts/demo-check.sh --no-install --no-build --build-dir build
# The program killed at random moments while it drains sales to a faulty
# service: nothing lost, nothing held twice (short form; the long one is
# scripts/chaos.sh without options).
./scripts/chaos.sh --short --no-build --build-dir build
./scripts/package-test.sh --no-install --build-dir build
