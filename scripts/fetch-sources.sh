#!/usr/bin/env bash
# Downloads the source packages named from Debian 12 with apt-get source, into DEST, with
# apt-get's own sources list, state and cache under APT_DIR, so that the system's apt set-up is
# left alone. The archive serves the upstream tarballs but not always Debian's own patch
# tarballs or signatures, so apt-get may report a failure: the callers check that the upstream
# tarballs they need arrived (apt checks each file it keeps against the signed index).
# Usage: scripts/fetch-sources.sh APT_DIR DEST PACKAGE...
set -euo pipefail
apt=$1
dest=$2
shift 2
mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial" "$dest"
cat >"$apt/debian.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
options=(-qq -o "Dir::Etc::SourceList=$apt/debian.sources"
  -o Dir::Etc::SourceParts=/dev/null -o "Dir::State=$apt/state" -o "Dir::Cache=$apt/cache")
[ "$(id -u)" -ne 0 ] || options+=(-o APT::Sandbox::User=root)
apt-get "${options[@]}" update
(cd "$dest" && apt-get "${options[@]}" source --download-only "$@" 2>/dev/null) || true
