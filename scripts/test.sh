#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests
# under ThreadSanitizer, then a short smoke run of each fuzz target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
# Chromium and other helpers must never reach the network from tests.
export BW_TEST=1

echo "== build and test (RelWithDebInfo)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --timeout 600

echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$here/scripts/lsan.supp" \
  ctest --test-dir build-asan -j"$jobs" --timeout 900

echo "== build and test the threaded parts (ThreadSanitizer)"
# Only the thread-heavy test programs are built and run, chosen by their
# labels: the driver's page worker threads (rasterdrv), the language
# monitor, port monitors and despooler (langmon), and the platform's
# spooler, threads and several processes sharing INI files and the registry
# (platform). The first race stops the test.
tsan_start=$(date +%s)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_TSAN=ON -DBW_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target rasterdrv_tests langmon_tests platform_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L '^(rasterdrv|langmon|platform)$' -j"$jobs" --timeout 900
echo "ThreadSanitizer stage: $(( $(date +%s) - tsan_start )) s"

echo "== fuzz smoke run (libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DBW_FUZZ=ON -DBW_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_all
ctest --test-dir build-fuzz -L fuzz --timeout 300
