#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks that it carries
# everything `cmake --install` puts under the prefix, and has lintian check
# it: any error (E:) or warning (W:) fails; informational tags (I:) are shown.
# Needs dpkg-dev and lintian.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rm -f "$build"/podwright_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/podwright_*.deb)
listing=$(dpkg -c "$deb")
missing=0
for path in ./usr/bin/podwright \
            ./usr/share/man/man1/podwright.1.gz \
            ./usr/share/bash-completion/completions/podwright \
            ./usr/share/doc/podwright/copyright \
            ./usr/share/doc/podwright/changelog.gz \
            ./usr/lib/cmake/podwright/podwrightConfig.cmake \
            ./usr/lib/cmake/podwright/podwrightConfigVersion.cmake \
            ./usr/lib/cmake/podwright/podwrightFunctions.cmake \
            ./usr/lib/cmake/podwright/podwright_tree_stamp.sh \
            ./usr/lib/cmake/podwright/podwrightTargets.cmake; do
  if ! grep -q " $path\$" <<<"$listing"; then
    echo "package: $deb lacks $path" >&2
    missing=1
  fi
done
[ $missing -eq 0 ] || exit 1
echo "package: $deb holds the tool, man page, completion, documents and CMake package"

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
