#!/bin/sh
# Installs every Debian 12 package Tarnvik needs to build, run and test.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config clang-format dpkg-dev file \
  qt6-base-dev qt6-base-dev-tools libqt6sql6-ibase libgl-dev qt6-translations-l10n \
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libsodium-dev libssl-dev \
  firebird3.0-server firebird3.0-server-core firebird3.0-utils firebird-dev \
  xvfb xauth ca-certificates procps desktop-file-utils systemd passwd util-linux iproute2 python3 >/dev/null

# The release test: a signed apt repository of its own (apt-ftparchive, gpg),
# the field's checkers of the package (lintian; hardening-check from
# devscripts), man to read the installed manual pages, and ccache, which
# builds the second release from what the first one compiled.
$SUDO apt-get install -y -qq --no-install-recommends \
  apt-utils gnupg lintian devscripts man-db ccache >/dev/null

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
