#!/usr/bin/env bash
# Installs the Debian packages the editor and its tests need, then builds Allegro for Linux
# from Debian's source with our patches (scripts/build-allegro.sh); does nothing when all of
# that is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3 console-setup-linux patch debian-archive-keyring
  liballegro4-dev libdumb1-dev libaldmb1-dev libgtk-3-dev libasound2-dev libxxf86vm-dev
  libxcursor-dev libxpm-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb libxdo-dev xdotool x11-utils imagemagick libx11-dev
  sox libsox-fmt-all espeak-ng ffmpeg
  clang libclang-rt-14-dev clang-format
  alsa-utils libasound2-plugins
  libcli11-dev nlohmann-json3-dev libsndfile1-dev
  dpkg-dev lintian desktop-file-utils appstream libglib2.0-bin shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# Allegro for Linux, built once from Debian's source with our patches (build/allegro/).
exec "$(dirname "$0")/build-allegro.sh"
