#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, only when missing.
set -euo pipefail
packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  python3
  libgtest-dev
  libgmock-dev
  googletest
  libbenchmark-dev
  libxml2-dev
  libprotobuf-dev
  protobuf-compiler
  libeigen3-dev
  libflatbuffers-dev
  flatbuffers-compiler
  android-libbase-dev
  android-liblog-dev
  openjdk-17-jdk-headless
  libyuv-dev
  libyaml-cpp-dev
  bluez
  clang-14
  libclang-rt-14-dev
  libjsoncpp-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
