#!/usr/bin/env bash
# The Debian package as a user gets it: builds it (scripts/package.sh), checks it with lintian
# (no errors), desktop-file-validate and appstreamcli, installs it with apt-get, drives the
# installed editor on a virtual display from a folder without a manual (installed_editor_test
# of build/dev), and removes the package again, so that the machine is left as it was found.
# Ends with "N tests failed out of M", one test per step, for scripts/test.sh's closing line.
set -uo pipefail
cd "$(dirname "$0")/.."

package=tarvo-commentary-editor
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
failed=0
total=0

# Runs one step, named by its first argument, and counts it.
step() {
  local name=$1
  shift
  total=$((total + 1))
  echo "== $name"
  if "$@"; then
    echo "== $name: passed"
  else
    echo "== $name: FAILED"
    failed=$((failed + 1))
  fi
}

# Whether the package is installed now.
installed() {
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"
}

scripts/setup.sh || exit 1

# The package is installed system-wide: two runs at once (from two checkouts) would remove it
# under each other, so one waits for the other.
exec 9>"${TMPDIR:-/tmp}/tarvo-commentary-package.lock"
flock 9

was_installed=0
installed && was_installed=1

deb=
build_package() {
  deb=$(scripts/package.sh | tail -n 1) && [ -f "$deb" ]
}
step "package builds" build_package
[ -f "$deb" ] || { echo "package: $failed tests failed out of $total"; exit 1; }

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

step "lintian finds no errors" lintian --fail-on error --display-info "$deb"
step "desktop entry is valid" desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
step "AppStream data is valid" appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml

# Every licence text that data/licences.list names for the Linux build is beside the copyright
# file, and that file grants the MIT licence.
licences_beside() {
  local doc=$unpacked/usr/share/doc/$package name builds source
  grep -q "^License: Expat" "$doc/copyright" || { echo "copyright grants no MIT licence"; return 1; }
  while read -r name builds source; do
    case $name in '' | '#'*) continue ;; esac
    [ "$builds" = linux ] || [ "$builds" = both ] || continue
    case $source in deps:allegro/*) source=build/allegro/src/allegro-4.4.3.1/${source#deps:allegro/} ;; esac
    cmp -s "$doc/$name" "$source" || { echo "no $name, or not the text of $source"; return 1; }
  done <data/licences.list
}
step "licence texts beside the programs" licences_beside
step "installs with apt-get" "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q "./$deb"

# The installed editor, driven by the desktop harness of the Linux build.
installed_editor() {
  [ -d build/dev ] || cmake -S . -B build/dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/dev -j"$(nproc)" --target installed_editor_test >/dev/null &&
    build/dev/tests/package/installed_editor_test
}
# git-setup in a fresh repository, and git running the driver it named: a pack with an added
# clip shows it through the textconv, found on git's own PATH.
git_finds_tool() (
  repo=$(mktemp -d) && trap 'rm -rf "$repo"' EXIT && cd "$repo" &&
    git init -q && tarvo-commentary git-setup >/dev/null &&
    tarvo-commentary new pack.tc --title Installed && git add -A &&
    git -c user.name=t -c user.email=t@t commit -q -m base &&
    sox -n -r 11025 -b 16 -c 1 clip.wav synth 0.1 sine 440 &&
    tarvo-commentary add pack.tc 1 clip.wav &&
    env -i PATH=/usr/bin:/bin HOME="$repo" git diff | grep -q '^+Finish Good, Voice 1: '
)
if installed; then
  step "installed editor on the desktop" installed_editor
  # The command-line tool, where the package holds it.
  if [ -e "$unpacked"/usr/bin/tarvo-commentary ]; then
    step "installed tarvo-commentary answers --help" tarvo-commentary --help
    step "git finds the installed tarvo-commentary as its drivers" git_finds_tool
  fi
fi

# Removed again, unless it was installed before this run.
removed() {
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 remove -y -q "$package" && ! installed && [ ! -e /usr/bin/"$package" ]
}
if [ "$was_installed" -eq 0 ]; then
  step "removes again" removed
else
  echo "The package was installed before this run; it stays installed, now this build's."
fi

echo "package: $failed tests failed out of $total"
[ "$failed" -eq 0 ]
