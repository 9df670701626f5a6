#!/usr/bin/env bash
# `make bench`: the micro benchmarks, then a large image archive and a voice
# archive converted side by side: one thread against the default, PNG
# against BMP, against `cp` of the same bytes and against BMP followed by
# ImageMagick's `convert` to PNG; then `pack` of the untouched conversion
# and of one with 50 pictures redrawn; the workbench on 5,000 entries.
# Every run's files are compared with
# the one-thread run, and peak resident memory is reported. Last, one
# conversion with the default threads against the machine's bound: as many
# one-thread conversions as there are hardware threads, run side by side,
# whose files and printed log must equal the one-thread run's.
# With BENCH_ONLY=bound, only that last comparison runs.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
root=$PWD
out=${BENCH_OUT:-$root/bench-out}
pictures=${BENCH_PICTURES:-320}
voice_mb=${BENCH_VOICE_MB:-400}
cores=$(nproc)
# Archive sizes and rounds of the comparison with the machine's bound.
bound_large=${BENCH_BOUND_LARGE:-600}
bound_small=${BENCH_BOUND_SMALL:-120}
bound_rounds=${BENCH_BOUND_ROUNDS:-3}
only=${BENCH_ONLY:-}

# ImageMagick and /usr/bin/time, when this runs without `make bench`.
bash tools/install-deps.sh bench

cli=$build/quillmoor
tool=$build/bench/bench-tool

status=0
# Both run in command substitutions, whose variables do not come back: a
# difference is also left as a mark in $out.
same() {  # same A B: every file byte-identical
  if diff -rq "$out/$1" "$out/$2" >/dev/null; then echo "identical"; else echo "DIFFERENT"; touch "$out/.different"; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
rm -rf "$out"; mkdir -p "$out"

if [[ $only != bound ]]; then
echo "== micro benchmarks"
"$build/bench/quillmoor_bench" --benchmark_min_time=0.2 2>/dev/null

echo
echo "== end to end ($cores hardware threads)"
"$tool" archives "$out/in" "$pictures" "$voice_mb"

declare -A secs rss
run() {  # run NAME COMMAND...: time it, keep seconds and peak RSS (MiB)
  local name=$1; shift
  sync  # earlier runs' writes are not left to slow this one down
  /usr/bin/time -f "%e %M" -o "$out/$name.time" "$@" >/dev/null
  read -r s k < "$out/$name.time"
  secs[$name]=$s; rss[$name]=$((k / 1024))
}
sync
run voice_cp       cp "$out/in/Voice_bench.dat" "$out/voice-copy.dat"
run voice_j1       "$cli" convert "$out/in/Voice_bench.dat" -o "$out/voice-j1" -q --jobs 1
run voice_default  "$cli" convert "$out/in/Voice_bench.dat" -o "$out/voice-default" -q
run png_j1         "$cli" convert "$out/in/Arch_bench.dat" -o "$out/png-j1" -q --jobs 1
run png_default    "$cli" convert "$out/in/Arch_bench.dat" -o "$out/png-default" -q
run bmp_j1         "$cli" convert "$out/in/Arch_bench.dat" -o "$out/bmp-j1" -q --jobs 1 --format bmp
run bmp_default    "$cli" convert "$out/in/Arch_bench.dat" -o "$out/bmp-default" -q --format bmp
run im_convert     bash -c "cd '$out/bmp-j1' && ls *.bmp | xargs -P $cores -I{} convert {} '$out/im-{}.png'"
libpng_only=$("$tool" png-only "$out/in/Arch_bench.dat" 6 "$out/png-libpng")
# pack: the untouched conversion, then the same folder with 50 pictures redrawn.
# The report on standard error lists every file; it goes to a file here.
run pack_untouched "$cli" pack "$out/in/Arch_bench.dat" "$out/png-j1" -o "$out/Arch_packed.dat" 2>"$out/pack-untouched.err"
cp -al "$out/png-j1" "$out/png-edited"
"$tool" edit "$out/in/Arch_bench.dat" "$out/png-j1" 50 "$out/edits" >/dev/null
for f in "$out/edits"/*; do rm "$out/png-edited/${f##*/}"; mv "$f" "$out/png-edited/"; done
run pack_edited    "$cli" pack "$out/in/Arch_bench.dat" "$out/png-edited" -o "$out/Arch_edited.dat" --report "$out/pack.json" 2>"$out/pack-edited.err"
run pack_edited_j1 "$cli" pack "$out/in/Arch_bench.dat" "$out/png-edited" -o "$out/Arch_edited1.dat" --jobs 1 2>/dev/null

files=$(ls "$out/png-j1" | wc -l)
bmps=$(ls "$out/bmp-j1" | wc -l)

printf '\n%-34s %9s %10s  %s\n' "run" "seconds" "peak MiB" "notes"
printf '%-34s %9s %10s  %s\n' "voice: cp of the archive" "${secs[voice_cp]}" "${rss[voice_cp]}" ""
printf '%-34s %9s %10s  %sx cp\n' "voice: --jobs 1" "${secs[voice_j1]}" "${rss[voice_j1]}" "$(ratio "${secs[voice_j1]}" "${secs[voice_cp]}")"
printf '%-34s %9s %10s  %sx cp; files %s\n' "voice: default" "${secs[voice_default]}" "${rss[voice_default]}" "$(ratio "${secs[voice_default]}" "${secs[voice_cp]}")" "$(same voice-j1 voice-default)"
printf '%-34s %9s %10s  %s files; libpng alone %ss (%sx)\n' "image PNG level 6: --jobs 1" "${secs[png_j1]}" "${rss[png_j1]}" "$files" "$libpng_only" "$(ratio "${secs[png_j1]}" "$libpng_only")"
printf '%-34s %9s %10s  %sx faster than --jobs 1; files %s\n' "image PNG level 6: default" "${secs[png_default]}" "${rss[png_default]}" "$(ratio "${secs[png_j1]}" "${secs[png_default]}")" "$(same png-j1 png-default)"
printf '%-34s %9s %10s  %s files/s\n' "image BMP: --jobs 1" "${secs[bmp_j1]}" "${rss[bmp_j1]}" "$(ratio "$bmps" "${secs[bmp_j1]}")"
printf '%-34s %9s %10s  %s files/s; files %s\n' "image BMP: default" "${secs[bmp_default]}" "${rss[bmp_default]}" "$(ratio "$bmps" "${secs[bmp_default]}")" "$(same bmp-j1 bmp-default)"
printf '%-34s %9s %10s  BMP --jobs 1 + convert on %s cores\n' "BMP then ImageMagick convert" \
  "$(awk -v a="${secs[bmp_j1]}" -v b="${secs[im_convert]}" 'BEGIN { printf "%.2f", a + b }')" "${rss[im_convert]}" "$cores"
packed_same() {  # packed_same A B: byte-identical archives
  if cmp -s "$1" "$2"; then echo "identical"; else echo "DIFFERENT"; touch "$out/.different"; fi
}
replaced=$(grep -o '"replaced": [0-9]*' "$out/pack.json" | tail -1 | grep -o '[0-9]*$')
archive_mib=$(du -m --apparent-size "$out/in/Arch_bench.dat" | cut -f1)
printf '%-34s %9s %10s  archive %s MiB apparent; new archive %s\n' "pack untouched ($files files)" "${secs[pack_untouched]}" "${rss[pack_untouched]}" "$archive_mib" "$(packed_same "$out/in/Arch_bench.dat" "$out/Arch_packed.dat")"
printf '%-34s %9s %10s  %s entries replaced\n' "pack, 50 pictures redrawn" "${secs[pack_edited]}" "${rss[pack_edited]}" "$replaced"
printf '%-34s %9s %10s  %sx the default; same archive %s\n' "pack, 50 redrawn: --jobs 1" "${secs[pack_edited_j1]}" "${rss[pack_edited_j1]}" "$(ratio "${secs[pack_edited_j1]}" "${secs[pack_edited]}")" "$(packed_same "$out/Arch_edited.dat" "$out/Arch_edited1.dat")"
if ! diff -rq "$out/png-j1" "$out/png-libpng" >/dev/null; then echo "libpng-alone run differs"; status=1; fi

# The workbench on an archive of 5,000 entries: the first rows and a
# selected row's preview, through the core and through the window's logic.
echo
echo "== the workbench on 5,000 entries"
"$build/bench/browse-bench" 5000 "$out"
fi

# The machine's bound: N conversions with --jobs 1 started together (N =
# hardware threads) get through N x T1 / TN of the work of one in the same
# time; one conversion with the default threads should come near that:
# (T1 / Tdefault) / (N x T1 / TN). Measured in rounds of T1, TN and
# Tdefault one after another, on a large archive and on a small one, where
# start and tail weigh more; the figure is the median of the rounds' own.
# CPU is user + system seconds of the default run against --jobs 1 (and, for
# what the machine itself adds when every core is busy, of TN's runs). The
# CPU of TN's runs is what the same work costs on every core without
# threads, so the default run's CPU against one of them (own) is what the
# threads themselves add, whatever the machine adds.
echo
echo "== threads against the machine's bound ($cores hardware threads, $bound_rounds rounds)"
median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() {  # timed COMMAND...: "wall cpu" seconds of the command and its children, and peak MiB
  /usr/bin/time -f "%e %U %S %M" -o "$out/bound.time" "$@" >/dev/null
  awk '{ printf "%s %.2f %d\n", $1, $2 + $3, $4 / 1024 }' "$out/bound.time"
}
printf '%-22s %7s %7s %9s %8s %6s %7s %8s %7s %6s %9s\n' "archive" "T1" "TN" "Tdefault" "speedup" "bound" "figure" "CPU/j1" "CPU TN" "own" "peak MiB"
for size in "$bound_large" "$bound_small"; do
  made=$("$tool" archives "$out/bound-in-$size" "$size" 1 | grep -o '[0-9]* pictures' | head -1)
  archive=$out/bound-in-$size/Arch_bench.dat
  figures=() speedups=() bounds=() t1s=() tns=() tds=() cpus=() cpuns=() owns=() files=() peaks=()
  for ((r = 0; r < bound_rounds; r++)); do
    rm -rf "$out/bound-out"; mkdir -p "$out/bound-out"; sync
    read -r t1 c1 _ < <(timed "$cli" convert "$archive" -o "$out/bound-out/j1" -q --jobs 1)
    sync
    read -r tn cn _ < <(timed bash -c 'for ((i = 0; i < $1; i++)); do "$2" convert "$3" -o "$4/n$i" -q --jobs 1 & done; wait' \
      _ "$cores" "$cli" "$archive" "$out/bound-out")
    rm -rf "$out/bound-out"/n*; sync
    read -r td cd md < <(timed "$cli" convert "$archive" -o "$out/bound-out/default" -q)
    files+=("$(same bound-out/j1 bound-out/default)")
    t1s+=("$t1") tns+=("$tn") tds+=("$td") peaks+=("$md")
    speedups+=("$(ratio "$t1" "$td")")
    bounds+=("$(awk -v n="$cores" -v a="$t1" -v b="$tn" 'BEGIN { printf "%.2f", (b > 0 ? n * a / b : 0) }')")
    figures+=("$(awk -v n="$cores" -v a="$t1" -v b="$tn" -v d="$td" 'BEGIN { printf "%.3f", (d > 0 && a > 0 ? (a / d) / (n * a / b) : 0) }')")
    cpus+=("$(ratio "$cd" "$c1")")
    cpuns+=("$(awk -v n="$cores" -v a="$c1" -v b="$cn" 'BEGIN { printf "%.2f", (a > 0 ? b / n / a : 0) }')")
    owns+=("$(awk -v n="$cores" -v d="$cd" -v b="$cn" 'BEGIN { printf "%.2f", (b > 0 ? d * n / b : 0) }')")
  done
  printf '%-22s %7s %7s %9s %8s %6s %7s %8s %7s %6s %9s\n' "$made" \
    "$(echo "${t1s[*]}" | median)" "$(echo "${tns[*]}" | median)" "$(echo "${tds[*]}" | median)" \
    "$(echo "${speedups[*]}" | median)" "$(echo "${bounds[*]}" | median)" "$(echo "${figures[*]}" | median)" \
    "$(echo "${cpus[*]}" | median)x" "$(echo "${cpuns[*]}" | median)x" "$(echo "${owns[*]}" | median)x" \
    "$(echo "${peaks[*]}" | median)"
  # The log, untimed: every line the default run prints, in order, as --jobs 1.
  rm -rf "$out/bound-out"
  "$cli" convert "$archive" -o "$out/bound-out/j1" --jobs 1 >"$out/bound-j1.log" 2>&1
  "$cli" convert "$archive" -o "$out/bound-out/default" >"$out/bound-default.log" 2>&1
  if cmp -s "$out/bound-j1.log" "$out/bound-default.log"; then log=identical; else log=DIFFERENT; status=1; fi
  echo "  rounds: figure ${figures[*]}; CPU/j1 ${cpus[*]}; own ${owns[*]}; files ${files[*]}; log $log ($(wc -l < "$out/bound-j1.log") lines)"
  [[ " ${files[*]} " != *DIFFERENT* ]] || status=1
done
[[ ! -e "$out/.different" ]] || status=1
rm -rf "$out"
exit $status
