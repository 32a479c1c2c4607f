#!/usr/bin/env bash
# Installs the Debian packages that the build (and, with --tests, the tests; with
# --coverage, the tests and the coverage report) need, only those that are missing.
# The one list of the project's packages.
set -euo pipefail

BUILD_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  zlib1g-dev libjpeg-dev libtiff-dev libopenjp2-7-dev
  qt6-base-dev libgl-dev fonts-liberation fonts-dejavu-core
  libffi-dev libasound2-dev libfluidsynth-dev timgm6mb-soundfont libespeak-ng-dev espeak-ng-data
  libgeographiclib-dev libfontconfig-dev
  libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 fp-compiler libxml2-utils imagemagick proj-bin lua5.4 liblua5.4-dev libopenjp2-tools
  libproj-dev libgdal-dev gdal-bin geographiclib-tools midicsv sox clang libclang-rt-14-dev xvfb
  postgresql unixodbc libsqliteodbc
  gcc-mingw-w64-i686
)
COVERAGE_PACKAGES=(gcovr)

want=("${BUILD_PACKAGES[@]}")
case "${1:-}" in
  --tests) want+=("${TEST_PACKAGES[@]}") ;;
  --coverage) want+=("${TEST_PACKAGES[@]}" "${COVERAGE_PACKAGES[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
