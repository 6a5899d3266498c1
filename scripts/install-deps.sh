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
  xvfb xauth ca-certificates procps desktop-file-utils systemd passwd util-linux python3 >/dev/null

# Prometheus (promtool checks the metrics file and the alert rules) and
# node_exporter (the metrics test scrapes it), as programs only: their
# packages would start them as services, which nothing here wants. A
# policy-rc.d that refuses every start keeps invoke-rc.d from doing it;
# one already in place is left alone.
POLICY=/usr/sbin/policy-rc.d
if [ ! -e "$POLICY" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
  $SUDO chmod 755 "$POLICY"
  trap '$SUDO rm -f "$POLICY"' EXIT
fi
$SUDO apt-get install -y -qq --no-install-recommends prometheus prometheus-node-exporter >/dev/null
