#!/usr/bin/env bash
# Builds the Debian package of the editor with CPack in build/package, with Debian's own
# compiler flags (hardening included), and writes it to dist/. With --install it then installs
# it with apt-get, which fetches the libraries it depends on.
#   scripts/package.sh [--install]
set -euo pipefail
cd "$(dirname "$0")/.."

install=0
case "${1:-}" in
  "") ;;
  --install) install=1 ;;
  *) echo "usage: scripts/package.sh [--install]" >&2; exit 2 ;;
esac

scripts/setup.sh
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DTARVO_DESKTOP_TESTS=OFF >/dev/null
cmake --build build/package -j"$(nproc)" --target tarvo_package_contents
rm -f dist/tarvo-commentary-editor_*.deb
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls dist/tarvo-commentary-editor_*.deb)
echo "$deb"

if [ "$install" -eq 1 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y "./$deb"
fi
