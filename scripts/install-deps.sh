#!/usr/bin/env bash
# Installs the Debian 12 packages that Quarvel needs to build, run and test. Safe to run again:
# it installs only what is missing. Usage: scripts/install-deps.sh [run|test|bench|package]
set -euo pipefail
what=${1:-test}

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-webengine-dev libglib2.0-dev libgl-dev libxcb1-dev libcurl4-openssl-dev fonts-wqy-microhei xdg-utils)
run=()
test=(libgtest-dev xvfb xauth xdotool xclip trayer imagemagick x11-utils x11-xserver-utils libx11-dev
      python3 python3-aiosmtpd openssl clang-format openbox wmctrl clang libclang-rt-14-dev
      weston xwayland qt6-wayland wl-clipboard dbus-daemon python3-dbus python3-gi)

# The Debian package: dpkg-shlibdeps (dpkg-dev), and its checks (the test command runs them).
package=(dpkg-dev)
package_checks=(desktop-file-utils appstream lintian)
bench=(xvfb x11-utils libx11-dev libxtst-dev gcc xdotool trayer)
# The Windows build and running it under Wine (bench and test need it too).
windows=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine wine64 locales fonts-wqy-microhei)

wanted=("${build[@]}")
[ "$what" = run ] && wanted+=("${run[@]}")
[ "$what" = test ] && wanted+=("${test[@]}" "${package[@]}" "${package_checks[@]}")
[ "$what" = package ] && wanted+=("${package[@]}")
[ "$what" = bench ] && wanted+=("${bench[@]}" "${windows[@]}")
[ "$what" = test ] && wanted+=("${windows[@]}")
[ "$what" = windows ] && wanted=("${windows[@]}")

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# Wine shows Chinese only under a Chinese locale (the ANSI code page then is 936).
if [ "$what" = windows ] || [ "$what" = test ] || [ "$what" = bench ]; then
  if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
  fi
fi
