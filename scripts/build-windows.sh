#!/usr/bin/env bash
# Builds the Windows programs from this tree with mingw-w64: installs what is missing, fetches
# and builds the libraries they link for Windows once (kept in build/windows-deps/),
# cross-builds the editor, the command-line tool and the unit tests in build/windows/, and
# writes dist/tarvo-commentary-editor-win64.zip and the installer
# dist/tarvo-commentary-editor-setup.exe. The unit tests then run under Wine with
# `ctest --test-dir build/windows`. With --prepare it only installs what is missing and fetches
# the libraries' sources, the parts that wait on the network; with --programs it goes on to
# build the libraries and the programs, and stops before the zip and the installer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2

# The cross compilers, Wine to run the tests (with its recommended packages: Wine needs
# Mesa's OpenGL under Xvfb), NSIS for the installer, the tools this script uses, and Python
# with Debian's console fonts, from which the build makes the editor's font.
packages=(
  build-essential cmake patch zip xz-utils bzip2 imagemagick ca-certificates
  debian-archive-keyring python3 console-setup-linux
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 fonts-wine xvfb googletest nsis libcli11-dev nlohmann-json3-dev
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

# The libraries the Windows programs link, from the upstream sources of Debian 12's source
# packages: our name for it, the source package, the upstream tarball, the folder the tarball
# unpacks to, and the libraries its build needs (comma-separated, or -). Dependencies come
# first.
libraries=(
  "allegro allegro4.4 allegro4.4_4.4.3.1.orig.tar.gz allegro-4.4.3.1 -"
  "dumb libdumb libdumb_0.9.3.orig.tar.gz dumb-0.9.3 allegro"
  "ogg libogg libogg_1.3.5.orig.tar.xz libogg-1.3.5 -"
  "vorbis libvorbis libvorbis_1.3.7.orig.tar.gz libvorbis-1.3.7 ogg"
  "flac flac flac_1.4.2+ds.orig.tar.xz flac-1.4.2 -"
  "opus opus opus_1.3.1.orig.tar.gz opus-1.3.1 -"
  "mpg123 mpg123 mpg123_1.31.2.orig.tar.bz2 mpg123-1.31.2 -"
  "lame lame lame_3.100.orig.tar.gz lame-3.100 -"
  "sndfile libsndfile libsndfile_1.2.0.orig.tar.gz libsndfile-1.2.0 ogg,vorbis,flac,opus,mpg123,lame"
)

# Downloads the upstream tarballs that are missing (scripts/fetch-sources.sh, with apt-get's
# state under build/windows-deps/apt/).
fetch_sources()
{
  local wanted=() line name package tarball
  for line in "${libraries[@]}"; do
    read -r name package tarball _ <<<"$line"
    [ -f "$deps/sources/$tarball" ] || wanted+=("$package")
  done
  [ ${#wanted[@]} -eq 0 ] && return 0
  "$root/scripts/fetch-sources.sh" "$deps/apt" "$deps/sources" "${wanted[@]}"
  for line in "${libraries[@]}"; do
    read -r name package tarball _ <<<"$line"
    [ -f "$deps/sources/$tarball" ] ||
      { echo "Could not fetch $tarball through apt-get source." >&2; exit 1; }
  done
}

# Stops the script with the end of a failed step's log.
fail()
{
  tail -40 "$1" >&2
  echo "Failed; the whole log is $1" >&2
  exit 1
}

# The builders below run in the library's build folder with these set: src (the unpacked and
# patched source), out (the library's own install tree), log, and roots (the install trees
# of the libraries it needs, for CMake's searches). Only the libraries are built: no
# programs, examples, tests or documentation.

# Configures a CMake project for Windows into the current folder: cmake_for_windows SOURCE
# [OPTIONS...].
cmake_for_windows()
{
  local source=$1
  shift
  cmake -S "$source" -B . -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DCMAKE_FIND_ROOT_PATH="$roots" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >>"$log" 2>&1 || fail "$log"
}

# Builds the targets named (all when none) with -j$jobs.
build_targets()
{
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build . -j"$jobs" "${targets[@]}" >>"$log" 2>&1 || fail "$log"
}

# Installs what the project's own install rules install.
install_all()
{
  cmake --install . >>"$log" 2>&1 || fail "$log"
}

# Copies files into a folder of the library's install tree: put_into FOLDER FILES...
put_into()
{
  local folder=$out/$1
  shift
  mkdir -p "$folder"
  cp "$@" "$folder/"
}

build_allegro()
{
  cmake_for_windows "$src" -DSHARED=off -DWANT_ALLEGROGL=off -DWANT_LOADPNG=off \
    -DWANT_LOGG=off -DWANT_JPGALLEG=off -DWANT_EXAMPLES=off -DWANT_TOOLS=off \
    -DWANT_TESTS=off -DWANT_DOCS=off
  build_targets
  install_all
}

build_dumb()
{
  cmake_for_windows "$root/windows/dumb" -DDUMB_SOURCE_DIR="$src" -DALLEGRO_PREFIX="$roots"
  build_targets
  install_all
}

build_ogg()
{
  cmake_for_windows "$src" -DINSTALL_DOCS=OFF
  build_targets ogg
  install_all
}

build_vorbis()
{
  cmake_for_windows "$src"
  build_targets vorbis vorbisenc vorbisfile
  install_all
}

# libFLAC alone, without Ogg FLAC (libsndfile reads FLAC in its own container only); its
# install rules want the programs too, so the library and headers are copied.
build_flac()
{
  cmake_for_windows "$src" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF
  build_targets FLAC
  put_into lib src/libFLAC/libFLAC.a
  put_into include/FLAC "$src"/include/FLAC/*.h
}

build_opus()
{
  cmake_for_windows "$src"
  build_targets opus
  install_all
}

# libmpg123 alone, from mpg123's CMake port; its header is made by the configure step.
build_mpg123()
{
  cmake_for_windows "$src/ports/cmake" -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF
  build_targets libmpg123
  put_into lib src/libmpg123/libmpg123.a
  put_into include src/libmpg123/mpg123.h "$src/src/libmpg123/fmt123.h"
}

build_lame()
{
  cmake_for_windows "$root/windows/lame" -DLAME_SOURCE_DIR="$src"
  build_targets
  install_all
}

# libsndfile with FLAC, Ogg Vorbis, Opus and MPEG, all linked statically (FLAC's headers
# must be told so).
build_sndfile()
{
  cmake_for_windows "$src" -DCMAKE_C_FLAGS=-DFLAC__NO_DLL -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
    -DENABLE_PACKAGE_CONFIG=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON
  grep -q "ENABLE_MPEG, enable MPEG" "$log" && grep -q "ENABLE_EXTERNAL_LIBS, enable" "$log" ||
    fail "$log"
  build_targets sndfile
  put_into lib libsndfile.a
  put_into include "$src/include/sndfile.h" "$src/include/sndfile.hh"
}

# The key of one library's build: its tarball, its patches, its builder, our build files for
# it, the toolchain, and the keys of the libraries it needs.
declare -A keys
library_key()
{
  local name=$1 tarball=$2 needs=$3 need
  {
    echo "$tarball"
    cat "$root"/windows/patches/"$name"-*.patch 2>/dev/null || true
    declare -f "build_$name" cmake_for_windows
    [ ! -d "$root/windows/$name" ] || cat "$root/windows/$name"/*
    cat "$toolchain"
    for need in ${needs//,/ }; do
      [ "$need" = - ] || echo "${keys[$need]}"
    done
  } | sha256sum | cut -c1-16
}

# Builds one library afresh into build/windows-deps/out/NAME, with make's -j given: unpacks
# and patches its source, and runs its builder with CMake and pkg-config seeing only the
# Windows builds of the libraries it needs, never the build machine's.
build_library()
{
  local name=$1 tarball=$2 dir=$3 needs=$4 started=$SECONDS need p pkgconfig=""
  jobs=$5
  src=$deps/src/$dir
  out=$deps/out/$name
  log=$deps/logs/$name.log
  rm -rf "$src" "$out" "$deps/build/$name"
  mkdir -p "$deps/src" "$deps/logs" "$deps/build/$name"
  : >"$log"
  tar -xf "$deps/sources/$tarball" -C "$deps/src"
  for p in "$root"/windows/patches/"$name"-*.patch; do
    [ -e "$p" ] || continue
    patch -s -p1 -d "$src" <"$p" >>"$log" 2>&1 || fail "$log"
  done
  roots=""
  for need in ${needs//,/ }; do
    [ "$need" = - ] && continue
    roots+="${roots:+;}$deps/out/$need"
    pkgconfig+="${pkgconfig:+:}$deps/out/$need/lib/pkgconfig"
  done
  (cd "$deps/build/$name" && PKG_CONFIG_LIBDIR=$pkgconfig PKG_CONFIG_PATH= "build_$name")
  touch "$out/built-${keys[$name]}"
  echo "Built $dir for Windows in $((SECONDS - started)) s"
}

# Builds each library whose key says no build from the same inputs is there (with its
# unpacked source, from which the licence texts are taken), then puts them all together in
# build/windows-deps/prefix. Two libraries build at once where their needs allow, each with
# one job: a configure step keeps one core busy, and so another library's compiling fills the
# other; a library left to build alone gets both.
build_deps()
{
  local line name package tarball dir needs need all="" todo=() running=0 ready done_pid
  local -A state pid_of
  for line in "${libraries[@]}"; do
    read -r name package tarball dir needs <<<"$line"
    keys[$name]=$(library_key "$name" "$tarball" "$needs")
    all+="${keys[$name]}"
    if [ -f "$deps/out/$name/built-${keys[$name]}" ] && [ -d "$deps/src/$dir" ]; then
      state[$name]=built
    else
      state[$name]=waiting
      todo+=("$line")
    fi
  done
  [ ${#todo[@]} -eq 0 ] && [ -f "$prefix/built-$all" ] && return 0
  [ ${#todo[@]} -eq 0 ] || fetch_sources

  local left=${#todo[@]}
  while [ "$left" -gt 0 ]; do
    for line in "${todo[@]}"; do
      [ "$running" -lt "$jobs" ] || break
      read -r name package tarball dir needs <<<"$line"
      [ "${state[$name]}" = waiting ] || continue
      ready=1
      for need in ${needs//,/ }; do
        [ "$need" = - ] || [ "${state[$need]}" = built ] || ready=0
      done
      [ "$ready" -eq 1 ] || continue
      local lane_jobs=1
      [ "$left" -gt 1 ] || lane_jobs=$jobs
      build_library "$name" "$tarball" "$dir" "$needs" "$lane_jobs" &
      pid_of[$!]=$name
      state[$name]=building
      running=$((running + 1))
    done
    # A failed build ends the script once the other one running has ended too.
    if ! wait -n -p done_pid; then
      wait || true
      exit 1
    fi
    state[${pid_of[$done_pid]}]=built
    unset "pid_of[$done_pid]"
    running=$((running - 1))
    left=$((left - 1))
  done

  rm -rf "$prefix"
  mkdir -p "$prefix"
  for line in "${libraries[@]}"; do
    read -r name _ <<<"$line"
    cp -a "$deps/out/$name/." "$prefix/"
  done
  rm -f "$prefix"/built-*
  touch "$prefix/built-$all"
}

# Cross-builds the editor, the tool and the unit tests into build/windows/.
build_programs()
{
  cmake -S "$root" -B "$root/build/windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_WINDOWS_DEPS="$prefix" >/dev/null
  cmake --build "$root/build/windows" -j"$jobs"
}

# The file behind a SOURCE of data/licences.list: deps:NAME/PATH is PATH in the unpacked
# source of library NAME, an absolute path is the build machine's, anything else is in this
# tree.
licence_source()
{
  local source=$1 line name dir
  case $source in
    deps:*)
      source=${source#deps:}
      for line in "${libraries[@]}"; do
        read -r name _ _ dir _ <<<"$line"
        [ "$name" = "${source%%/*}" ] && { echo "$deps/src/$dir/${source#*/}"; return; }
      done
      echo "data/licences.list names no library ${source%%/*}" >&2
      exit 1
      ;;
    /*) echo "$source" ;;
    *) echo "$root/$source" ;;
  esac
}

# Lays out what the zip and the installer hold in build/windows/stage: the editor and the
# tool (without their debugging information), the manual, and the licence texts that
# data/licences.list names for the Windows build.
stage_files()
{
  stage=$root/build/windows/stage
  rm -rf "$stage"
  mkdir -p "$stage"
  x86_64-w64-mingw32-strip -o "$stage/tarvo-commentary-editor.exe" \
    "$root/build/windows/src/app/tarvo-commentary-editor.exe"
  x86_64-w64-mingw32-strip -o "$stage/tarvo-commentary.exe" \
    "$root/build/windows/src/cli/tarvo-commentary.exe"
  cp "$root/data/commentary_editor.txt" "$stage/"
  local name builds source file
  while read -r name builds source; do
    case $name in '' | '#'*) continue ;; esac
    [ "$builds" = windows ] || [ "$builds" = both ] || continue
    file=$(licence_source "$source")
    [ -f "$file" ] || { echo "No licence text at $file (data/licences.list)" >&2; exit 1; }
    cp "$file" "$stage/$name"
  done <"$root/data/licences.list"
}

# Writes the zip of the staged files.
write_zip()
{
  local zip=$root/dist/tarvo-commentary-editor-win64.zip
  rm -f "$zip"
  mkdir -p "$root/dist"
  (cd "$stage" && zip -q -X "$zip" ./*)
  echo "Wrote ${zip#"$root"/}"
}

# Writes the installer from the staged files with the NSIS script that the Windows build
# configured (windows/installer.nsi.in): it installs each staged file and its uninstaller
# removes exactly those.
write_installer()
{
  local setup=$root/dist/tarvo-commentary-editor-setup.exe f
  local files=$root/build/windows/installer-files.nsh
  {
    for f in "$stage"/*; do
      f=${f##*/}
      echo "!insertmacro TARVO_FILE \"$f\""
    done
  } >"$files"
  rm -f "$setup"
  makensis -V2 -INPUTCHARSET UTF8 -DSTAGE="$stage" -DFILES="$files" -DOUTFILE="$setup" \
    "$root/build/windows/windows/installer.nsi" >"$root/build/windows/installer.log" 2>&1 ||
    fail "$root/build/windows/installer.log"
  echo "Wrote ${setup#"$root"/}"
}

install_missing
fetch_sources
[ "${1:-}" != --prepare ] || exit 0
build_deps
build_programs
[ "${1:-}" != --programs ] || exit 0
stage_files
write_zip
write_installer
