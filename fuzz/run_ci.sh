#!/usr/bin/env bash
# Fuzz run for CI: builds the fuzz targets with clang and the sanitizers,
# writes the seed corpora, fuzzes every harness for QM_FUZZ_SECONDS on one
# core each, several harnesses at once, then replays every checked-in
# regression input. Exits non-zero on a crash, hang, leak, out-of-memory or
# failed check.
#
# Environment: QM_FUZZ_SECONDS (per harness, default 90), QM_FUZZ_PARALLEL
# (harnesses fuzzed at once, default the number of cores less two, at most
# the number of harnesses), QM_FUZZ_BUILD (build folder, default
# <root>/build-fuzz-ci), QM_FUZZ_CORPUS (a folder that keeps each harness's
# corpus from run to run, for a campaign or a coverage report; default a
# temporary one), CXX_FUZZ (clang++ to use), QM_FUZZ_JOBS (build
# parallelism).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${QM_FUZZ_BUILD:-$root/build-fuzz-ci}"
seconds="${QM_FUZZ_SECONDS:-90}"
jobs="${QM_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 4)}"
harnesses=(voice arch arch_threads writers cf cx cb mc cp indexed pack pack_layout picture_file browse)
# arch_threads runs up to four threads of its own; two cores are left to it.
parallel="${QM_FUZZ_PARALLEL:-$((jobs > 3 ? jobs - 2 : 1))}"
((parallel > ${#harnesses[@]})) && parallel=${#harnesses[@]}
((parallel < 1)) && parallel=1

cxx="${CXX_FUZZ:-}"
if [[ -z "$cxx" ]]; then
  for candidate in clang++ clang++-14 clang++-15 clang++-16 clang++-17 clang++-18; do
    if command -v "$candidate" >/dev/null 2>&1; then cxx="$candidate"; break; fi
  done
fi
if [[ -z "$cxx" ]]; then
  echo "run_ci.sh: no clang++ found (tools/install-deps.sh installs it)" >&2
  exit 2
fi

generator=()
if command -v ninja >/dev/null 2>&1 && [[ ! -f "$build/CMakeCache.txt" ]]; then generator=(-G Ninja); fi
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ_LIBFUZZER=ON >/dev/null
cmake --build "$build" -j "$jobs"

work="$(mktemp -d "${TMPDIR:-/tmp}/qm-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
artifacts="$build/artifacts"
mkdir -p "$artifacts"
"$build/fuzz-seeds" "$work/seeds"

# Crashes, leaks and failed checks are fatal in the targets; keep the
# report short and the run independent of the user's settings.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The targets run side by side, at most $parallel at a time, each on one
# core for $seconds: the step takes about ceil(targets / parallel) x
# $seconds of wall time.
corpora="${QM_FUZZ_CORPUS:-$work/corpus}"
fuzz_one() {
  local name="$1" corpus="$corpora/$1"
  mkdir -p "$corpus" "$artifacts/$name"
  local inputs=("$corpus" "$work/seeds/$name")
  [[ -d "$here/regressions/$name" ]] && inputs+=("$here/regressions/$name")
  "$build/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name/" "${inputs[@]}" \
    >"$work/$name.log" 2>&1
  echo $? >"$work/$name.rc"
}

running=0
for name in "${harnesses[@]}"; do
  if ((running >= parallel)); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait

status=0
for name in "${harnesses[@]}"; do
  log="$work/$name.log"
  if [[ "$(cat "$work/$name.rc" 2>/dev/null)" == 0 ]]; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
    rate="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
    cov="$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)"
    echo "fuzz_$name: ok, $runs runs in ${seconds} s ($rate/s), $cov"
  else
    status=1
    echo "fuzz_$name: FAILED (inputs kept in $artifacts/$name)" >&2
    tail -n 40 "$log" >&2
  fi
done

for name in "${harnesses[@]}"; do
  dir="$here/regressions/$name"
  [[ -d "$dir" ]] || continue
  if [[ -z "$(find "$dir" -type f -print -quit)" ]]; then continue; fi
  if ! "$build/replay_$name" "$dir" >"$work/replay-$name.log" 2>&1; then
    status=1
    echo "replay_$name: FAILED" >&2
    tail -n 40 "$work/replay-$name.log" >&2
  else
    echo "replay_$name: $(tail -n 1 "$work/replay-$name.log")"
  fi
done

exit "$status"
