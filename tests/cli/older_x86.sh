#!/usr/bin/env bash
# The program and the kernel tests on x86-64 processors older than this
# one, under qemu-x86_64: without AVX-512, without AVX2, without AVX. Each
# must give every whole-program case's answer and pick the widest kernel it
# runs: older_x86.sh GRIDSIM INT_SCANNER_TEST CASE_DIR...
set -u
binary=$1 kernel_tests=$2
shift 2
here=$(dirname "$0")
tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
failed=0

# CPU WIDEST: qemu's "max" has what its TCG emulates (no AVX-512), less the
# features named; none asks for what TCG lacks, so qemu prints no warning.
check_processor() {
  local cpu=$1 widest=$2 cases=0 case_failed=0
  shift 2
  printf '#!/bin/sh\nexec qemu-x86_64 -cpu %s "%s" "$@"\n' "$cpu" "$binary" > "$tmp/gridsim"
  chmod +x "$tmp/gridsim"
  for dir in "$@"; do
    for input in "$dir"/*.in; do
      cases=$((cases + 1))
      if ! "$here/run_case.sh" "$tmp/gridsim" "${input%.in}" > "$tmp/case.log" 2>&1; then
        echo "FAIL $cpu: $(basename "$input")"; cat "$tmp/case.log"; case_failed=1
      fi
    done
  done
  if GRIDSIM_EXPECT_WIDEST=$widest qemu-x86_64 -cpu "$cpu" "$kernel_tests" \
       --gtest_filter='scan_kernel.*:kernels/every_built_kernel.*' > "$tmp/kernels.log" 2>&1; then
    echo "ok   $cpu: $cases cases, the $widest kernel and every kernel test"
  else
    echo "FAIL $cpu: the kernel tests"; tail -20 "$tmp/kernels.log"; case_failed=1
  fi
  [ $case_failed = 0 ] || failed=1
}

check_processor max avx2 "$@"
check_processor max,-avx2 sse2 "$@"
check_processor max,-avx,-avx2,-fma sse2 "$@"
exit $failed
