#!/usr/bin/env bash
# Builds the Windows editor from this tree with mingw-w64: installs what is missing, fetches
# and builds Allegro 4.4 and DUMB for Windows once (kept in build/windows-deps/), cross-builds
# the editor and its unit tests in build/windows/, and writes
# dist/tarvo-commentary-editor-win64.zip. The unit tests then run under Wine with
# `ctest --test-dir build/windows`.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

# The cross compilers, Wine to run the tests (with its recommended packages: Wine needs
# Mesa's OpenGL under Xvfb), the tools this script uses, and Python with Debian's console
# fonts, from which the build makes the editor's font.
packages=(
  build-essential cmake patch zip imagemagick ca-certificates debian-archive-keyring
  python3 console-setup-linux
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 fonts-wine xvfb googletest
)

# Installs the packages above that are missing.
install_missing()
{
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
}

deps=$root/build/windows-deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
allegro_version=4.4.3.1
dumb_version=0.9.3

# Downloads the upstream tarballs of Debian 12's allegro4.4 and libdumb source packages
# with apt-get's own sources list, state and cache under build/windows-deps/apt/, so the
# system's apt set-up is left alone.
fetch_sources()
{
  local apt=$deps/apt
  [ -f "$deps/sources/allegro4.4_$allegro_version.orig.tar.gz" ] &&
    [ -f "$deps/sources/libdumb_$dumb_version.orig.tar.gz" ] && return 0
  mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial" "$deps/sources"
  cat >"$apt/debian.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  local options=(-qq -o "Dir::Etc::SourceList=$apt/debian.sources"
    -o Dir::Etc::SourceParts=/dev/null -o "Dir::State=$apt/state" -o "Dir::Cache=$apt/cache")
  [ "$(id -u)" -ne 0 ] || options+=(-o APT::Sandbox::User=root)
  apt-get "${options[@]}" update
  # The archive serves the upstream tarballs but not always Debian's own patch tarballs, so
  # apt-get may report a failure: what counts is that the upstream tarballs arrived (apt
  # checks each file it keeps against the signed index).
  (cd "$deps/sources" && apt-get "${options[@]}" source --download-only \
    allegro4.4 libdumb 2>/dev/null) || true
  local f
  for f in "allegro4.4_$allegro_version.orig.tar.gz" "libdumb_$dumb_version.orig.tar.gz"; do
    [ -f "$deps/sources/$f" ] || { echo "Could not fetch $f through apt-get source." >&2; exit 1; }
  done
}

# Unpacks a tarball into build/windows-deps/src/ afresh and applies our patches for it.
unpack()
{
  local tarball=$1 dir=$2 patch_prefix=$3 p
  rm -rf "$deps/src/$dir"
  mkdir -p "$deps/src"
  tar -xzf "$deps/sources/$tarball" -C "$deps/src"
  for p in "$root"/windows/patches/"$patch_prefix"-*.patch; do
    patch -s -p1 -d "$deps/src/$dir" <"$p"
  done
}

# Builds static Allegro (no add-ons, examples, tools, tests or docs) and static DUMB with
# its Allegro glue into build/windows-deps/prefix/, unless a build from the same patches,
# DUMB build file and toolchain is there already.
build_deps()
{
  local key
  key=$(cat "$root"/windows/patches/*.patch "$root/windows/dumb/CMakeLists.txt" "$toolchain" |
    sha256sum | cut -c1-16)
  [ -f "$prefix/built-$key" ] && return 0
  fetch_sources
  rm -rf "$prefix" "$deps/allegro-build" "$deps/dumb-build"

  echo "Building Allegro $allegro_version for Windows"
  unpack "allegro4.4_$allegro_version.orig.tar.gz" "allegro-$allegro_version" allegro
  cmake -S "$deps/src/allegro-$allegro_version" -B "$deps/allegro-build" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DSHARED=off -DWANT_ALLEGROGL=off -DWANT_LOADPNG=off \
    -DWANT_LOGG=off -DWANT_JPGALLEG=off -DWANT_EXAMPLES=off -DWANT_TOOLS=off \
    -DWANT_TESTS=off -DWANT_DOCS=off >/dev/null
  cmake --build "$deps/allegro-build" -j"$jobs" >"$deps/allegro-build.log" 2>&1 ||
    { tail -40 "$deps/allegro-build.log"; exit 1; }
  cmake --install "$deps/allegro-build" >/dev/null

  echo "Building DUMB $dumb_version for Windows"
  unpack "libdumb_$dumb_version.orig.tar.gz" "dumb-$dumb_version" dumb
  cmake -S "$root/windows/dumb" -B "$deps/dumb-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DDUMB_SOURCE_DIR="$deps/src/dumb-$dumb_version" -DALLEGRO_PREFIX="$prefix" >/dev/null
  cmake --build "$deps/dumb-build" -j"$jobs" >"$deps/dumb-build.log" 2>&1 ||
    { tail -40 "$deps/dumb-build.log"; exit 1; }
  cmake --install "$deps/dumb-build" >/dev/null

  # The licences go into the zip beside the editor.
  mkdir -p "$prefix/licences"
  cp "$deps/src/allegro-$allegro_version/docs/txt/license.txt" "$prefix/licences/allegro-license.txt"
  cp "$deps/src/dumb-$dumb_version/licence.txt" "$prefix/licences/dumb-licence.txt"
  touch "$prefix/built-$key"
}

# Cross-builds the editor and its unit tests into build/windows/.
build_editor()
{
  cmake -S "$root" -B "$root/build/windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_WINDOWS_DEPS="$prefix" >/dev/null
  cmake --build "$root/build/windows" -j"$jobs"
}

# Writes the zip: the editor and the command-line tool (without their debugging information),
# the manual beside them, the licences of Allegro and DUMB, and the sources and licences of
# the editor's font.
write_zip()
{
  local stage=$root/build/windows/zip
  local zip=$root/dist/tarvo-commentary-editor-win64.zip
  rm -rf "$stage" "$zip"
  mkdir -p "$stage" "$root/dist"
  x86_64-w64-mingw32-strip -o "$stage/tarvo-commentary-editor.exe" \
    "$root/build/windows/src/app/tarvo-commentary-editor.exe"
  x86_64-w64-mingw32-strip -o "$stage/tarvo-commentary.exe" \
    "$root/build/windows/src/cli/tarvo-commentary.exe"
  cp "$root/data/commentary_editor.txt" "$stage/"
  cp "$prefix"/licences/* "$root/data/editor-font-licence.txt" "$stage/"
  (cd "$stage" && zip -q -X "$zip" ./*)
  echo "Wrote ${zip#"$root"/}"
}

install_missing
build_deps
build_editor
write_zip
