#!/usr/bin/env bash
# Builds and runs every test three times: in the normal configuration and
# with AddressSanitizer and UndefinedBehaviorSanitizer, both on the ISA-L
# back-end where it is found, and in the normal configuration on the zlib
# back-end. Where ISA-L exists (x86-64, AArch64) a build without it fails
# rather than falling back to zlib unseen.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export TZ=UTC
isal=""
case "$(uname -m)" in x86_64 | aarch64) isal=isal ;; esac
for cfg in release asan zlib; do
  dir="build/$cfg"
  inflate=$isal
  [ "$cfg" = zlib ] && inflate=zlib
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_INFLATE="$inflate")
  [ "$cfg" = asan ] && opts+=(-DOMBREL_SANITIZE=ON)
  cmake -S . -B "$dir" "${opts[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== tests: $cfg"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
done
