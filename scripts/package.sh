#!/usr/bin/env bash
# Builds the Debian package in build-package/, without the tests and benchmarks, and checks it
# with lintian: build-package/ovast_<version>_amd64.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-package"
"$root/scripts/build.sh" "$out" -DOVAST_BUILD_TESTS=OFF
(cd "$out" && cpack --config CPackConfig.cmake)
"$root/scripts/packages.sh" lintian
lintian --fail-on error "$out"/ovast_*.deb
