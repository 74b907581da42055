#!/usr/bin/env bash
# Builds Allegro 4.4 for Linux from Debian 12's source (the upstream tarball of the allegro4.4
# source package) with our patches in linux/patches/, as a static library in
# build/allegro/prefix, which the Linux build links in place of Debian's liballegro4. Built
# once: a later run with the same tarball, patches and this script does nothing.
# Our patch lets an idle editor sleep (linux/patches/allegro-idle-wakeups.patch).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2

tarball=allegro4.4_4.4.3.1.orig.tar.gz
dir=allegro-4.4.3.1
out=$root/build/allegro
# The Windows build fetches the same tarball; either build takes the one the other fetched.
sources=$root/build/windows-deps/sources

key=$( { echo "$tarball"; cat linux/patches/allegro-*.patch "$0"; } | sha256sum | cut -c1-16)
[ -f "$out/prefix/built-$key" ] && exit 0

if [ ! -f "$sources/$tarball" ]; then
  scripts/fetch-sources.sh "$out/apt" "$sources" allegro4.4
  [ -f "$sources/$tarball" ] || { echo "Could not fetch $tarball through apt-get source." >&2; exit 1; }
fi

started=$SECONDS
log=$out/build.log
rm -rf "$out/src" "$out/build" "$out/prefix"
mkdir -p "$out/src" "$out/build"
: >"$log"
tar -xf "$sources/$tarball" -C "$out/src"
for p in linux/patches/allegro-*.patch; do
  patch -s -p1 -d "$out/src/$dir" <"$p" >>"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
done
# The library alone, static, with its drivers built in (no modules); position-independent,
# as Debian's compilers make position-independent programs.
if ! (cd "$out/build" &&
  cmake -S "$out/src/$dir" -B . -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$out/prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DSHARED=off -DWANT_MODULES=off -DWANT_ALLEGROGL=off -DWANT_LOADPNG=off -DWANT_LOGG=off \
    -DWANT_JPGALLEG=off -DWANT_EXAMPLES=off -DWANT_TOOLS=off -DWANT_TESTS=off -DWANT_DOCS=off \
    -DWANT_ALSA=on -DWANT_JACK=off -DWANT_SGIAUDIO=off -DWANT_X11=on &&
  cmake --build . -j"$jobs" && cmake --install .) >>"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "Allegro's build failed; the whole log is $log" >&2
  exit 1
fi
touch "$out/prefix/built-$key"
echo "Built Allegro $dir for Linux in $((SECONDS - started)) s"
