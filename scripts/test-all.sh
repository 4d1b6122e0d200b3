#!/usr/bin/env bash
# Builds and runs every test three times: in the normal configuration and
# with AddressSanitizer and UndefinedBehaviorSanitizer, both on the ISA-L
# back-end where it is found, and in the normal configuration on the zlib
# back-end. Where ISA-L exists (x86-64, AArch64) a build without it fails
# rather than falling back to zlib unseen. A configuration that fails to
# build or to pass is named, the others still run, and the script exits
# non-zero at the end when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export TZ=UTC
isal=""
case "$(uname -m)" in x86_64 | aarch64) isal=isal ;; esac
failed=()
for cfg in release asan zlib; do
  dir="build/$cfg"
  inflate=$isal
  [ "$cfg" = zlib ] && inflate=zlib
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_INFLATE="$inflate")
  [ "$cfg" = asan ] && opts+=(-DOMBREL_SANITIZE=ON)
  echo "== build: $cfg"
  if ! { cmake -S . -B "$dir" "${opts[@]}" >/dev/null && cmake --build "$dir" -j"$jobs"; }; then
    echo "== $cfg: the build failed" >&2
    failed+=("$cfg (build)")
    continue
  fi
  echo "== tests: $cfg"
  if ! (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600); then
    echo "== $cfg: tests failed" >&2
    failed+=("$cfg (tests)")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
echo "== all three configurations passed"
