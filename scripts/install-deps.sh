#!/bin/sh
# Installs everything the build, the program and the tests need (Debian 12).
set -eu
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

PACKAGES="build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libicu-dev libpng-dev openssl ca-certificates
  qt6-base-dev qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-templates qml6-module-qtquick-shapes qt6-svg-dev qml6-module-qttest
  qt6-image-formats-plugins libqt6svg6 fonts-inter fonts-dejavu-core libfontconfig1
  xvfb xauth dbus iproute2 util-linux procps python3
  libxcb1-dev xdotool x11-utils libglib2.0-bin fonts-noto-color-emoji
  libcap2-bin desktop-file-utils jq qt6-base-private-dev x11-xserver-utils"
EXTRA="haskell-status-notifier-item-utils xclip xsel weston qt6-wayland acl"

missing=""
for p in $PACKAGES $EXTRA; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q $PACKAGES
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $EXTRA
fi
