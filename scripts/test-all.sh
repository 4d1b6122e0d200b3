#!/usr/bin/env bash
# Builds and runs every test twice: in the normal configuration and with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export TZ=UTC
for cfg in release asan; do
  dir="build/$cfg"
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$cfg" = asan ] && opts+=(-DOMBREL_SANITIZE=ON)
  cmake -S . -B "$dir" "${opts[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== tests: $cfg"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
done
