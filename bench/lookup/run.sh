#!/usr/bin/env bash
# Builds and runs the lookup benchmark. Extra arguments go to the benchmark,
# e.g. --benchmark_filter=Destination.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build-bench-lookup"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec "$build/lookup_bench" "$@"
