#!/usr/bin/env bash
# The main job on one machine: installs what is missing, builds, and runs
# Tarnvik as a store's server terminal against a demo store database and the
# demo franchise web service (see scripts/demo.sh and the README).
set -euo pipefail
cd "$(dirname "$0")/.."
exec ./scripts/demo.sh "$@"
