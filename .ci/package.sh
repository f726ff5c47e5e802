#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks that it carries
# everything `cmake --install` puts under the prefix, and has lintian check
# it: any error (E:) or warning (W:) fails; informational tags (I:) are shown.
# Needs dpkg-dev and lintian.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
# cpack names the package it wrote; an older .deb left in the folder is not it.
if ! cpack_log=$(cd "$build" && cpack -G DEB 2>&1); then
  echo "$cpack_log" >&2
  echo "package: cpack failed" >&2
  exit 1
fi
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$cpack_log")
if [ -z "$deb" ] || [ "$(wc -l <<<"$deb")" -ne 1 ] || [ ! -f "$deb" ]; then
  echo "$cpack_log" >&2
  echo "package: cpack did not name one .deb it wrote" >&2
  exit 1
fi

# The same list tests/consumer/run.sh checks an install against.
listing=$(dpkg -c "$deb")
missing=0
while IFS= read -r path || [ -n "$path" ]; do
  if ! grep -q " ./usr/$path\$" <<<"$listing"; then
    echo "package: $deb lacks ./usr/$path" >&2
    missing=1
  fi
done <packaging/installed_files.txt
[ $missing -eq 0 ] || exit 1
echo "package: $deb holds the tool, man page, completion, documents, examples and CMake package"

# The changelog's latest entry must be this release.
version=$(dpkg-deb -f "$deb" Version)
logged=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ "$version" != "$logged" ]; then
  echo "package: version $version, but packaging/changelog's latest entry is $logged" >&2
  exit 1
fi

if ! lintian --fail-on error,warning --display-info "$deb"; then
  echo "package: lintian reports errors or warnings" >&2
  exit 1
fi
echo "package: lintian accepts $deb (informational tags above, if any)"
