#!/bin/sh
# Installs every Debian 12 package Tarnvik needs to build, run and test.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config clang-format dpkg-dev file \
  qt6-base-dev qt6-base-dev-tools libqt6sql6-ibase libgl-dev \
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libsodium-dev libssl-dev \
  firebird3.0-server firebird3.0-server-core firebird3.0-utils firebird-dev \
  xvfb xauth ca-certificates procps desktop-file-utils >/dev/null
