#!/usr/bin/env bash
# Builds the Debian package of a store PC and prints its path:
# BUILD_DIR/package/tarnvik_<version>_<arch>.deb (see cmake/packaging.cmake).
#
#   scripts/package.sh [--no-install] [--build-dir DIR]
#
# Install it with:  sudo apt install ./build/package/tarnvik_*.deb
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="$ROOT/build"
INSTALL=1
while [ $# -gt 0 ]; do
    case "$1" in
    --no-install) INSTALL=0 ;;
    --build-dir) BUILD_DIR="$(mkdir -p "$2" && cd "$2" && pwd)"; shift ;;
    -h | --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package: unknown option $1 (see --help)" >&2; exit 1 ;;
    esac
    shift
done

[ "$INSTALL" = 1 ] && "$ROOT/scripts/install-deps.sh" >&2
cmake -S "$ROOT" -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j2 --target tarnvik tarnvik-secrets >&2
rm -rf "$BUILD_DIR/package"
(cd "$BUILD_DIR" && cpack -G DEB -B "$BUILD_DIR/package" >&2)
DEB="$(find "$BUILD_DIR/package" -maxdepth 1 -name 'tarnvik_*.deb' | head -n 1)"
[ -n "$DEB" ] || { echo "package: cpack made no .deb" >&2; exit 1; }
echo "$DEB"
