#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks that it carries
# everything `cmake --install` puts under the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/podwright_*.deb)
listing=$(dpkg -c "$deb")
missing=0
for path in ./usr/bin/podwright \
            ./usr/share/man/man1/podwright.1 \
            ./usr/share/bash-completion/completions/podwright \
            ./usr/lib/cmake/podwright/podwrightConfig.cmake \
            ./usr/lib/cmake/podwright/podwrightConfigVersion.cmake \
            ./usr/lib/cmake/podwright/podwrightFunctions.cmake \
            ./usr/lib/cmake/podwright/podwrightTargets.cmake; do
  if ! grep -q " $path\$" <<<"$listing"; then
    echo "package: $deb lacks $path" >&2
    missing=1
  fi
done
[ $missing -eq 0 ] && echo "package: $deb holds the tool, man page, completion and CMake package"
exit $missing
