#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the project builds, runs and tests with; quick when all are present.
# usage: scripts/install-deps.sh [--bench]   (--bench: also what bench/rounds.sh builds glpeer with)
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev libjpeg-dev libpng-dev zlib1g-dev libfreetype-dev libfontconfig1-dev fonts-liberation2
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev valgrind
  xvfb xauth xdotool x11-utils imagemagick python3
)
[ "${1:-}" = --bench ] && packages+=(libosmesa6-dev)

# Elsewhere than Debian and Ubuntu the packages go by other names: the build then says what is missing.
if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: no dpkg or apt-get here: install the equivalents of these packages yourself: ${packages[*]}" >&2
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get update -qq
# Through env, so that sudo (which resets the environment) passes the setting on.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
