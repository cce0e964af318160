#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then runs the concurrency
# tests under ThreadSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
bash scripts/install-deps.sh
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DWIQ_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/asan && ctest --output-on-failure -j"$(nproc)")
# The concurrency tests (CTest label "concurrency") once more under
# ThreadSanitizer, in their own build that holds only their executables.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DWIQ_TSAN=ON -DWIQ_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j"$(nproc)" --target wiq_concurrency_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build/tsan && ctest --output-on-failure -j"$(nproc)" -L concurrency)
# The fuzz targets, built with clang and libFuzzer, each run for a bounded time.
bash scripts/run-fuzzers.sh
