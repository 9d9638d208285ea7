#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Idempotent: when everything is already
# present it only checks and returns; the package index is refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  cmake g++ ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev
  # note store
  libyaml-dev nlohmann-json3-dev libminizip-dev zlib1g-dev libgit2-dev libicu-dev
  libssl-dev libcurl4-openssl-dev
  # windows, input, rendering
  libsdl2-dev libimgui-dev libfreetype-dev libx11-dev libxext-dev libxfixes-dev libxi-dev libxrandr-dev libstb-dev
  libxcb1-dev
  # system services
  libnotify-dev libnotify-bin libical-dev libsystemd-dev
  # private D-Bus session of the notification tests
  dbus
  # fonts
  fonts-inter fonts-noto-cjk fonts-dejavu-core fonts-symbola fonts-noto-color-emoji
  # desktop test rig
  xvfb openbox xcompmgr xdotool x11-apps x11-utils procps
  # arranges monitors after the window manager started, as a session's display script does
  x11-xserver-utils
  # reads what the program put on the clipboard
  xclip
  # the second window manager of the rig, with focus-stealing prevention, and its settings store
  xfwm4 xfconf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
