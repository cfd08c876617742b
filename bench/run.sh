#!/usr/bin/env bash
# Benchmarks gridsim against the textbook stream program, `wc -l` (one pass
# over the bytes) and the read floor (bench/read_floor.cpp: read(2) and
# nothing else), side by side, and prints Markdown tables. Inputs are
# generated from fixed seeds into a scratch folder.
#
#   bench/run.sh            full inputs, 11 timed runs each after a warm-up,
#                           then the threads table (21 runs a case), each
#                           kernel on one core (11 runs) and the pipes table
#   bench/run.sh --tiny     small inputs, 1 run: checks that the script works
#   bench/run.sh --scale    nanoseconds a cell for 0/1 and int32 grids of
#                           10^3 to 10^8 cells (up to 2.2 GB of input)
# Where a .deb has been built (../gridsim_*_ARCH.deb, or GRIDSIM_DEB), the
# packaged program is timed against this build too, after the first table.
# Where gnuplot is installed, the figures are drawn too, as SVG into
# build/bench/plots/: side-by-side.svg (the first table), threads.svg (the
# threads table) and scale.svg.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-full}
runs=11
thread_runs=21
declare -A dims=([bin4000]="bits 4000 4000" [int2000]="ints 2000 2000" [max109]="small 109 109" [int5000]="ints 5000 5000"
  [small3000]="small 3000 3000" [img3000]="bytes 3000 3000")
if [ "$mode" = --tiny ]; then
  runs=1
  thread_runs=1
  dims=([bin4000]="bits 40 40" [int2000]="ints 20 20" [max109]="small 10 10" [int5000]="ints 50 50" [small3000]="small 30 30"
    [img3000]="bytes 30 30")
fi

cmake --preset bench > /dev/null
cmake --build --preset bench > /dev/null
bin=build/bench
plots=build/bench/plots
mkdir -p "$plots"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# Wall time of one run in microseconds; the command reads $2 on stdin.
time_us() {
  local start end
  start=$EPOCHREALTIME
  "$1" < "$2" > /dev/null
  end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# medians ROUNDS TIMER INPUT PROGRAM...: ROUNDS rounds of the programs in
# turn, each run timed by `TIMER PROGRAM INPUT`, so that the machine's slow
# minutes fall on all of them alike; prints each program's median, one a
# line, in the order given.
medians() {
  local rounds=$1 timer=$2 input=$3 i k
  shift 3
  local programs=("$@") times=()
  for ((i = 0; i < rounds; i++)); do
    for ((k = 0; k < ${#programs[@]}; k++)); do times+=("$k $("$timer" "${programs[k]}" "$input")"); done
  done
  for ((k = 0; k < ${#programs[@]}; k++)); do
    printf '%s\n' "${times[@]}" | awk -v k="$k" '$1 == k {print $2}' | median
  done
}
ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
wc_lines() { wc -l; }
# Instructions of one run, in a fixed environment: the start-up walks the
# environment, so its size moves the count (by about 5% between a login
# shell's and none).
callgrind() {
  env -i PATH=/usr/bin:/bin valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" < "$2" 2>&1 >/dev/null |
    awk '/Collected/ {print $NF}'
}
# Checks that gridsim and the baseline agree on $1.
agree() {
  local ours theirs
  ours=$($bin/gridsim < "$1")
  theirs=$($bin/bench_baseline < "$1")
  if [ "$ours" != "$theirs" ]; then
    echo "$1: gridsim says $ours, the baseline $theirs" >&2
    exit 1
  fi
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "compiler: $(c++ --version | head -1); flags: Release (-O3 -DNDEBUG), no -march"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo none)$(git diff --quiet 2>/dev/null || echo ' (modified)')"

if [ "$mode" = --scale ]; then
  # The start-up cost, from a 1 x 1 grid, is taken off every time, so that
  # small grids show their cost a cell rather than the process's.
  printf '1 1 0 0\n' > "$data/one-cell.txt"
  time_us $bin/gridsim "$data/one-cell.txt" > /dev/null
  startup=$(medians 21 time_us "$data/one-cell.txt" $bin/gridsim)
  echo "runs: median of 5 after a warm-up; start-up $(ms "$startup") ms (median of 21, a 1 x 1 grid) taken off"
  echo
  echo "| cells per grid | 0/1 ns a cell | int32 ns a cell |"
  echo "| --- | --- | --- |"
  : > "$data/scale.dat"
  for cells in 1000 10000 100000 1000000 10000000 100000000; do
    row="| $cells |"
    line="$cells"
    for kind in bits ints; do
      input=$data/$kind-$cells.txt
      $bin/bench_generate $kind 1 $cells 2026 > "$input"
      agree "$input"
      time_us $bin/gridsim "$input" > /dev/null
      # Both grids are read: 2 x cells cells.
      ns=$(awk -v us="$(medians 5 time_us "$input" $bin/gridsim)" -v s="$startup" -v c="$cells" 'BEGIN {printf "%.2f", (us - s) * 1000 / (2 * c)}')
      row="$row $ns |"
      line="$line $ns"
      rm -f "$input"
    done
    echo "$row"
    echo "$line" >> "$data/scale.dat"
  done
  echo
  echo "Up to 10^5 cells a run takes about the start-up's own spread, which the median start-up taken off may"
  echo "exceed: a figure there can be small or below 0, and says only that the cells cost less than the spread."
  if command -v gnuplot > /dev/null; then
    gnuplot -e "kind='scale'; data='$data/scale.dat'; out='$plots/scale.svg'" bench/plots.gnuplot
    echo
    echo "plot: $plots/scale.svg"
  fi
  exit 0
fi

echo "runs: median of $runs after a warm-up, alternating programs"
echo
echo "| input | bytes | gridsim ms | baseline ms | wc -l ms | read floor ms | speed-up over baseline | gridsim/wc -l | gridsim/read floor | gridsim peak RSS MiB |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"
: > "$data/bars.dat"
for name in bin4000 int2000 max109 small3000 img3000; do
  input=$data/$name.txt
  # shellcheck disable=SC2086
  $bin/bench_generate ${dims[$name]} 2026 > "$input"
  agree "$input"
  for program in $bin/gridsim $bin/bench_baseline wc_lines $bin/bench_read_floor; do time_us "$program" "$input" > /dev/null; done
  { read -r gm; read -r bm; read -r wm; read -r fm; } < <(medians "$runs" time_us "$input" $bin/gridsim $bin/bench_baseline wc_lines $bin/bench_read_floor)
  rss=$( { /usr/bin/time -f '%M' $bin/gridsim < "$input" > /dev/null; } 2>&1 | tail -1)
  echo "| $name | $(stat -c %s "$input") | $(ms "$gm") | $(ms "$bm") | $(ms "$wm") | $(ms "$fm") | $(ratio "$bm" "$gm")x | $(ratio "$gm" "$wm") | $(ratio "$gm" "$fm") | $(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}') |"
  echo "$name $(ms "$gm") $(ms "$bm") $(ms "$wm") $(ms "$fm")" >> "$data/bars.dat"
done
if command -v gnuplot > /dev/null; then
  gnuplot -e "kind='bars'; data='$data/bars.dat'; out='$plots/side-by-side.svg'" bench/plots.gnuplot
  echo
  echo "plot: $plots/side-by-side.svg"
fi

if command -v valgrind > /dev/null; then
  input=$data/max109.txt
  gi=$(callgrind $bin/gridsim "$input")
  bi=$(callgrind $bin/bench_baseline "$input")
  echo
  echo "| max109 instructions (callgrind) | gridsim | baseline | gridsim/baseline |"
  echo "| --- | --- | --- | --- |"
  echo "| | $gi | $bi | 1/$(awk -v a="$bi" -v b="$gi" 'BEGIN {printf "%.1f", a / b}') |"
fi

# The packaged program, where a .deb has been built (dpkg-buildpackage
# leaves it beside the source tree; GRIDSIM_DEB names another), unpacked
# with dpkg -x, against this build: wall and CPU time, alternating.
deb=${GRIDSIM_DEB:-$(ls ../gridsim_*_"$(dpkg --print-architecture 2> /dev/null)".deb 2> /dev/null | tail -1 || true)}
if [ -n "$deb" ] && [ -f "$deb" ]; then
  dpkg-deb -x "$deb" "$data/deb"
  packaged=$data/deb/usr/bin/gridsim
  echo
  echo "packaged: $(basename "$deb"), median of $thread_runs runs, alternating with this build"
  echo
  echo "| input | packaged wall ms | this build wall ms | wall ratio | packaged CPU ms | this build CPU ms | CPU ratio |"
  echo "| --- | --- | --- | --- | --- | --- | --- |"
  for name in bin4000 int2000 max109 small3000; do
    input=$data/$name.txt
    p=() b=()
    for ((i = 0; i < thread_runs; i++)); do
      p+=("$($bin/bench_measure "$input" "$packaged")")
      b+=("$($bin/bench_measure "$input" $bin/gridsim)")
    done
    pw=$(printf '%s\n' "${p[@]}" | awk '{print $1}' | median)
    pc=$(printf '%s\n' "${p[@]}" | awk '{print $2}' | median)
    bw=$(printf '%s\n' "${b[@]}" | awk '{print $1}' | median)
    bc=$(printf '%s\n' "${b[@]}" | awk '{print $2}' | median)
    echo "| $name | $(ms "$pw") | $(ms "$bw") | $(ratio "$pw" "$bw") | $(ms "$pc") | $(ms "$bc") | $(ratio "$pc" "$bc") |"
  done
fi

# Threads: the default against one thread (the process allowed one core),
# wall and CPU time (user + system, every thread), with every core free,
# with every other core running a busy loop, and on two cores; beside the
# parallel read floor (bench/read_floor THREADS: as many threads as gridsim
# starts, each pread(2)ing 512 KiB stripes in turn and nothing else).
cores=()
for c in $(taskset -pc $$ | sed 's/.*: //' | tr ',' ' '); do
  if [[ $c == *-* ]]; then for ((k = ${c%-*}; k <= ${c#*-}; k++)); do cores+=("$k"); done; else cores+=("$c"); fi
done
one_core=${cores[0]}
all_cores=$(IFS=,; echo "${cores[*]}")
busy_pids=()
stop_busy() {
  if [ ${#busy_pids[@]} -gt 0 ]; then
    kill "${busy_pids[@]}" 2> /dev/null || true
    wait "${busy_pids[@]}" 2> /dev/null || true
  fi
  busy_pids=()
}
trap 'stop_busy; rm -rf "$data"' EXIT
# field N of `measure` output, the median of the runs: 1 wall, 2 CPU, 3 peak KiB.
median_of() { awk -v f="$1" '{print $f}' | median; }
slowest() { awk '{print $1}' | sort -n | tail -1; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
echo
echo "threads: $thread_runs runs a case, alternating with one thread and wc -l; one thread = taskset -c $one_core; ${#cores[@]} cores allowed"
echo
echo "| case | input | default wall ms | one thread wall ms | wall ratio | wc -l ms | default/wc -l | parallel floor ms | default/floor | default CPU ms | one thread CPU ms | CPU ratio | default slowest/median | default peak MiB | one thread peak MiB |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"
: > "$data/threads.dat"
for name in bin4000 int2000 small3000 img3000 int5000; do
  input=$data/$name.txt
  # shellcheck disable=SC2086
  [ -f "$input" ] || $bin/bench_generate ${dims[$name]} 2026 > "$input"
  agree "$input"
  for case in free busy two-cores; do
    readers=$(( ${#cores[@]} < 8 ? ${#cores[@]} : 8 ))
    # Through taskset too, so that both pay for the same exec.
    default=(taskset -c "$all_cores" $bin/gridsim)
    if [ "$case" = two-cores ]; then
      if [ ${#cores[@]} -lt 2 ]; then continue; fi
      default=(taskset -c "${cores[0]},${cores[1]}" $bin/gridsim)
      readers=2
    fi
    if [ "$case" = busy ]; then
      if [ ${#cores[@]} -lt 2 ]; then continue; fi
      for c in "${cores[@]:1}"; do taskset -c "$c" sh -c 'while :; do :; done' & busy_pids+=($!); done
    fi
    "${default[@]}" < "$input" > /dev/null
    d=() o=() w=() f=()
    for ((i = 0; i < thread_runs; i++)); do
      d+=("$($bin/bench_measure "$input" "${default[@]}")")
      o+=("$($bin/bench_measure "$input" taskset -c "$one_core" $bin/gridsim)")
      w+=("$($bin/bench_measure "$input" wc -l)")
      f+=("$($bin/bench_measure "$input" "${default[@]:0:3}" $bin/bench_read_floor "$readers")")
    done
    stop_busy
    dw=$(printf '%s\n' "${d[@]}" | median_of 1)
    dc=$(printf '%s\n' "${d[@]}" | median_of 2)
    dm=$(printf '%s\n' "${d[@]}" | median_of 3)
    ow=$(printf '%s\n' "${o[@]}" | median_of 1)
    oc=$(printf '%s\n' "${o[@]}" | median_of 2)
    om=$(printf '%s\n' "${o[@]}" | median_of 3)
    ww=$(printf '%s\n' "${w[@]}" | median_of 1)
    fw=$(printf '%s\n' "${f[@]}" | median_of 1)
    ds=$(printf '%s\n' "${d[@]}" | slowest)
    echo "| $case | $name | $(ms "$dw") | $(ms "$ow") | $(ratio "$dw" "$ow") | $(ms "$ww") | $(ratio "$dw" "$ww") | $(ms "$fw") | $(ratio "$dw" "$fw") | $(ms "$dc") | $(ms "$oc") | $(ratio "$dc" "$oc") | $(ratio "$ds" "$dw") | $(mib "$dm") | $(mib "$om") |"
    echo "$case-$name $(ms "$dw") $(ms "$ow") $(ms "$ww")" >> "$data/threads.dat"
  done
done
if command -v gnuplot > /dev/null; then
  gnuplot -e "kind='threads'; data='$data/threads.dat'; out='$plots/threads.svg'" bench/plots.gnuplot
  echo
  echo "plot: $plots/threads.svg"
fi

# Kernels: each kernel this processor runs (bench_on_kernel: one thread,
# whatever the file), on one core, beside the read floor on that core. Most
# users' processors have AVX2, not AVX-512: every kernel is timed, not
# only the widest that gridsim takes here.
kernels=()
for kernel in scalar sse2 avx2 avx512 neon; do
  if $bin/bench_on_kernel "$kernel" < "$data/max109.txt" > /dev/null 2>&1; then kernels+=("$kernel"); fi
done
# One command a kernel, each a function that time_us can run by name.
for kernel in "${kernels[@]}"; do
  eval "on_$kernel() { taskset -c \"\$one_core\" \$bin/bench_on_kernel $kernel; }"
done
floor_on_one_core() { taskset -c "$one_core" $bin/bench_read_floor; }
echo
echo "kernels: one thread on one core (taskset -c $one_core), median of $runs, alternating with the read floor on that core"
echo
header="| input | read floor ms |"
rule="| --- | --- |"
for kernel in "${kernels[@]}"; do
  header="$header $kernel ms | $kernel/floor |"
  rule="$rule --- | --- |"
done
echo "$header"
echo "$rule"
for name in bin4000 int2000 max109 small3000 img3000; do
  input=$data/$name.txt
  # shellcheck disable=SC2086
  [ -f "$input" ] || $bin/bench_generate ${dims[$name]} 2026 > "$input"
  answer=$($bin/gridsim < "$input")
  programs=(floor_on_one_core)
  for kernel in "${kernels[@]}"; do
    if [ "$($bin/bench_on_kernel "$kernel" < "$input")" != "$answer" ]; then
      echo "$name: the $kernel kernel's answer is not gridsim's $answer" >&2
      exit 1
    fi
    programs+=("on_$kernel")
  done
  mapfile -t times < <(medians "$runs" time_us "$input" "${programs[@]}")
  row="| $name | $(ms "${times[0]}") |"
  for ((k = 1; k < ${#times[@]}; k++)); do row="$row $(ms "${times[k]}") | $(ratio "${times[k]}" "${times[0]}") |"; done
  echo "$row"
done

# Pipes: what `cat FILE | gridsim` takes against `cat FILE | wc -l`, and
# against the read floor behind the same `cat`: what no reader of that pipe
# can beat, since `cat` itself must read the file and write every byte.
# Where the scheduler puts `cat` and the reader, then both on one core and
# each on its own (taskset): a 64 KiB pipe, as `wc -l` reads it, swaps the
# two at every block, so its time is the machine's wake-ups'.
cat_on=() reader_on=()
cat_to() {
  local reader=("$1")
  if [ "$1" = wc_lines ]; then reader=(wc -l); fi
  "${cat_on[@]}" cat "$2" | "${reader_on[@]}" "${reader[@]}" > /dev/null
}
pipe_us() {
  local start end
  start=$EPOCHREALTIME
  cat_to "$1" "$2"
  end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}
echo
echo "pipes: median of $runs, alternating"
echo
echo "| input | cat and reader | cat \| gridsim ms | cat \| wc -l ms | ratio | cat \| read floor ms | floor/wc -l |"
echo "| --- | --- | --- | --- | --- | --- | --- |"
for name in bin4000 int2000; do
  input=$data/$name.txt
  # shellcheck disable=SC2086
  [ -f "$input" ] || $bin/bench_generate ${dims[$name]} 2026 > "$input"
  for placement in "as scheduled" "one core" "two cores"; do
    case $placement in
      "as scheduled") cat_on=() reader_on=() ;;
      "one core") cat_on=(taskset -c "${cores[0]}") reader_on=(taskset -c "${cores[0]}") ;;
      "two cores")
        if [ ${#cores[@]} -lt 2 ]; then continue; fi
        cat_on=(taskset -c "${cores[0]}") reader_on=(taskset -c "${cores[1]}")
        ;;
    esac
    { read -r gm; read -r wm; read -r fm; } < <(medians "$runs" pipe_us "$input" $bin/gridsim wc_lines $bin/bench_read_floor)
    echo "| $name | $placement | $(ms "$gm") | $(ms "$wm") | $(ratio "$gm" "$wm") | $(ms "$fm") | $(ratio "$fm" "$wm") |"
  done
done
