#!/bin/sh
# Benchmarks of Mervanik (run by "make bench" after a release build):
#
#   bench/run.sh [BUILD-DIR]        BUILD-DIR holds mervanik, qwkgen and hostile_packets (default build-bench)
#
# For each tester set-up and packet count it times rounds of one run of each of
# three contenders, in alternation, every run on a fresh copy of the packet
# folder (failing packets are deleted), with no terminal (a new session,
# standard input and output on /dev/null):
#   mervanik  the release build's program on a reader whose SET1.QZ names C:\QWK\
#   shell     bench/shell_loop.sh: the same job as a POSIX shell loop
#   floor     bench/floor.cpp: only starts the tester once per packet and waits
# Set-ups: "builtin", Mervanik's own packet tester, on one tester (mervanik is
# run with --jobs 1) and on every core (all: the default), on small packets
# (about 1 KB) made with qwkgen and zip, about 3% of them damaged, against two
# others:
#   unzip     bench/unzip_loop.sh: "unzip -tqq" on each packet, rm on failure
#   archive   bench/archive_floor.cpp: only reads every member of every packet
#             with libarchive, the floor of testing in-process
# then a run over the same folder with one 300 MB packet added, for memory,
# and one on every core over packets made to cost (bench/hostile_packets.cpp:
# dictionaries declared over the budget, 60,000 and 300,000 members, a bomb of
# 4 GiB, overlapping members; with p7zip, 7z packets of a 32 MiB and a 64 MiB
# dictionary), for memory too; and last large packets (BENCH_LARGE packets of
# about 850 KB, 4.5 MB and 22 members unpacked: qwkgen's messages in 18
# conferences and a list of new files), where the cores show, against
#   xargs     bench/xargs_loop.sh: unzip -tqq on as many packets at once as
#             there are processors, rm on failure
# A mervanik without --jobs runs as one tester, and "all" is left out.
# "tiny", bench/tiny_tester.cpp as pkunzip (exits 1 for names holding BAD),
# which exposes Mervanik's own cost; "real", tools/pkunzip over unzip on
# realistic packets (5 to 124 messages). These two
# name their tester with MERVANIK_TESTER=pkunzip.
# Beside each median wall time stands the median processor time (user and
# system) of the contender with all its testers, which leaves out any time spent
# waiting for a processor that another load holds. Then one traced run gives
# Mervanik's own peak resident memory (bench/peak_rss.cpp says why wait4's
# ru_maxrss would not do). Making the packets is not timed.
#
# Environment: BENCH_SIZES (default "1000 10000"), BENCH_ROUNDS (default 5),
# BENCH_LARGE (large packets, default 100; 0 leaves them out),
# BENCH_SETUPS (default "builtin tiny real"), BENCH_REAL_SIZES (sizes for the real
# set-up, default BENCH_SIZES), BENCH_REAL_ROUNDS (rounds of the real set-up,
# default 3: one real run of 10,000 packets takes most of a minute, and five
# rounds would take the whole over a quarter of an hour), BENCH_WORK (scratch
# folder, default BUILD-DIR/bench-work), CXX.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
sizes=${BENCH_SIZES:-1000 10000}
real_sizes=${BENCH_REAL_SIZES:-$sizes}
rounds=${BENCH_ROUNDS:-5}
large_count=${BENCH_LARGE:-100}
real_rounds=${BENCH_REAL_ROUNDS:-3}
setups=${BENCH_SETUPS:-builtin tiny real}
work=${BENCH_WORK:-$build/bench-work}
cxx=${CXX:-c++}

mervanik=$build/mervanik
qwkgen=$build/qwkgen
hostile_packets=$build/hostile_packets
for program in "$mervanik" "$qwkgen" "$hostile_packets"; do
  [ -x "$program" ] || { echo "bench: $program is missing; build first" >&2; exit 1; }
done
for tool in zip unzip; do
  command -v "$tool" >/dev/null 2>&1 || { echo "bench: $tool is not installed" >&2; exit 1; }
done
# One tester (--jobs 1) and every core; a build without --jobs has only one.
if "$mervanik" --help 2>/dev/null | grep -q -e '--jobs'; then
  one_job="--jobs 1"
  all_cores=all
else
  one_job=""
  all_cores=""
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
bin=$work/bin            # the measuring wrapper and the floor
tiny_bin=$work/tiny-bin  # the tiny tester, as pkunzip
results=$work/results
run=$work/run
rm -rf "$results"
mkdir -p "$bin" "$tiny_bin" "$results"

# --- the helpers --------------------------------------------------------------
flags="-std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror"
compile() {  # source output [extra flags]
  if [ ! -x "$2" ] || [ "$1" -nt "$2" ]; then
    # shellcheck disable=SC2086
    $cxx $flags ${3:-} -o "$2" "$1"
  fi
}
compile "$root/bench/peak_rss.cpp" "$bin/peak_rss"
compile "$root/bench/floor.cpp" "$bin/floor"
if [ ! -x "$bin/archive_floor" ] || [ "$root/bench/archive_floor.cpp" -nt "$bin/archive_floor" ]; then
  # shellcheck disable=SC2086
  $cxx $flags $(pkg-config --cflags libarchive) -o "$bin/archive_floor" "$root/bench/archive_floor.cpp" \
    $(pkg-config --libs libarchive)
fi
# Statically linked, the tiny tester starts as fast as a program can.
compile "$root/bench/tiny_tester.cpp" "$tiny_bin/pkunzip" -static 2>/dev/null ||
  compile "$root/bench/tiny_tester.cpp" "$tiny_bin/pkunzip"
peak=$bin/peak_rss
floor=$bin/floor
archive_floor=$bin/archive_floor

# --- the packets --------------------------------------------------------------
# Sound packets and 4 damaged ones, made once for each kind: "realistic", 40
# of 5 to 124 messages; "small", 40 of 1 to 3 messages (about 1 KB zipped, as
# most packets a reader fetches); "large", 10 of 4,500 messages in 18
# conferences with a list of new files of 1,150 KiB (about 850 KB zipped, 4.5
# MB in 22 members unpacked, as after a week away from a busy board). A folder
# of N packets holds hard links to them: every 33rd is BADnnnnn.QWK, linked to
# a damaged packet, the others PKnnnnnn.QWK. Every tester fails exactly the
# BAD ones.
packets=$work/packets
kind=realistic
distinct=$packets/distinct
good_count=40
bad_every=33
make_distinct() {
  rm -rf "$distinct"
  mkdir -p "$distinct/stage"
  i=0
  while [ "$i" -lt "$good_count" ]; do
    stage=$distinct/stage/$i
    mkdir -p "$stage"
    case $kind in
      small) "$qwkgen" "$stage" "BBS$i" $((1 + i % 3)) $((i + 1)) ;;
      large) "$qwkgen" "$stage" "BBS$i" 4500 $((i + 1)) 18 1150 ;;
      *) "$qwkgen" "$stage" "BBS$i" $((5 + (i * 37) % 120)) $((i + 1)) ;;
    esac
    # The members in the order a door packs them.
    (cd "$stage" && zip -q -X -9 "$distinct/good$i.qwk" CONTROL.DAT MESSAGES.DAT [0-9][0-9][0-9].NDX DOOR.ID \
      $(ls NEWFILES.DAT 2>/dev/null))
    i=$((i + 1))
  done
  rm -rf "$distinct/stage"
  size() { wc -c <"$1" | tr -d ' '; }
  # Cut short on a noisy line; one byte changed; the end (central directory) lost; a stub.
  s=$(size "$distinct/good$((3 % good_count)).qwk")
  head -c $((s * 2 / 3)) "$distinct/good$((3 % good_count)).qwk" >"$distinct/bad0.qwk"
  cp "$distinct/good$((11 % good_count)).qwk" "$distinct/bad1.qwk"
  s=$(size "$distinct/bad1.qwk")
  printf '\377' | dd of="$distinct/bad1.qwk" bs=1 seek=$((s / 2)) conv=notrunc 2>/dev/null
  s=$(size "$distinct/good$((20 % good_count)).qwk")
  head -c $((s - 30)) "$distinct/good$((20 % good_count)).qwk" >"$distinct/bad2.qwk"
  head -c 100 "$distinct/good$((29 % good_count)).qwk" >"$distinct/bad3.qwk"
  for f in "$distinct"/good*.qwk; do
    "$root/tools/pkunzip" /t "$f" >/dev/null 2>&1 || { echo "bench: $f should pass" >&2; exit 1; }
  done
  for f in "$distinct"/bad*.qwk; do
    if "$root/tools/pkunzip" /t "$f" >/dev/null 2>&1; then echo "bench: $f should fail" >&2; exit 1; fi
  done
  # Packets that changed within the last minute would be left as still arriving.
  touch -d '2 hours ago' "$distinct"/*.qwk
  touch "$distinct/.complete"
}
# Makes the packets of a kind unless they are there; sets $distinct.
use_kind() {  # realistic | small | large
  kind=$1
  distinct=$packets/$kind-distinct
  good_count=40
  [ "$kind" = large ] && good_count=10
  [ -f "$distinct/.complete" ] && [ "$distinct/.complete" -nt "$qwkgen" ] || make_distinct
}

bad_in() { echo $(($1 / bad_every)); }

# A sound packet of about 300 MB: a realistic one with a member of random bytes
# (which no method shrinks), made once.
make_big() {
  [ -f "$distinct/big.complete" ] && [ "$distinct/big.complete" -nt "$distinct/.complete" ] && return 0
  stage=$distinct/stage-big
  rm -rf "$stage"
  mkdir -p "$stage"
  "$qwkgen" "$stage" BIGBBS 50 7
  head -c 300000000 /dev/urandom >"$stage/ATTACH.BIN"
  (cd "$stage" && zip -q -X -0 "$distinct/big.qwk.new" CONTROL.DAT MESSAGES.DAT 000.NDX 001.NDX DOOR.ID ATTACH.BIN)
  touch -d '2 hours ago' "$distinct/big.qwk.new"
  mv "$distinct/big.qwk.new" "$distinct/big.qwk"
  touch "$distinct/big.complete"
  rm -rf "$stage"
}
# The packets made to cost, made once.
make_hostile() {
  hostile=$packets/hostile
  [ -f "$hostile.complete" ] && [ "$hostile.complete" -nt "$hostile_packets" ] && return 0
  rm -rf "$hostile" "$hostile.complete"
  mkdir -p "$hostile/stage"
  "$hostile_packets" "$hostile/stage"
  mv "$hostile"/stage/*.QWK "$hostile"
  if command -v 7z >/dev/null 2>&1; then
    "$qwkgen" "$hostile/stage" SEVENBBS 20 5
    (cd "$hostile/stage" &&
      7z a -t7z -mx=1 -md=32m ../SEVEN32.QWK CONTROL.DAT MESSAGES.DAT BODY40.TXT >/dev/null &&
      7z a -t7z -mx=1 -md=64m ../SEVEN64.QWK CONTROL.DAT MESSAGES.DAT BODY80.TXT >/dev/null)
  fi
  rm -rf "$hostile/stage"
  touch -d '2 hours ago' "$hostile"/*.QWK
  touch "$hostile.complete"
}
make_folder() {  # N
  folder=$packets/$kind-$1
  [ -f "$folder.complete" ] && [ "$folder.complete" -nt "$distinct/.complete" ] && return 0
  rm -rf "$folder" "$folder.complete"
  mkdir -p "$folder"
  i=1
  while [ "$i" -le "$1" ]; do
    # Zero-padded numbers without a subshell: 1000123 with its leading 1 cut.
    if [ $((i % bad_every)) -eq 0 ]; then
      number=$((100000 + i))
      ln "$distinct/bad$((i / bad_every % 4)).qwk" "$folder/BAD${number#1}.QWK"
    else
      number=$((1000000 + i))
      ln "$distinct/good$((i % good_count)).qwk" "$folder/PK${number#1}.QWK"
    fi
    i=$((i + 1))
  done
  touch "$folder.complete"
}

# A fresh reader in $run: drive C: is $run/c, SET1.QZ in C:\LOMBRAY names C:\QWK\.
fresh_run() {  # N
  rm -rf "$run"
  mkdir -p "$run/c/LOMBRAY"
  printf 'LOMBRAY offline mail reader settings\r\nC:\\QWK\\\r\nC:\\QWK\\REPLIES\\\r\n' \
    >"$run/c/LOMBRAY/SET1.QZ"
  cp -al "$packets/$kind-$1" "$run/c/QWK"
  # The copy's writes (and the last run's deletions) reach the disk here, not
  # in the middle of the next timed run.
  sync
}

# The packets left must be the sound ones, and the log must name every packet.
check_run() {  # contender N
  case $1 in floor | archive) return 0 ;; esac
  left=$(ls "$run/c/QWK" | wc -l)
  expected=$(($2 - $(bad_in "$2")))
  if [ "$1" = unzip ] || [ "$1" = xargs ]; then
    [ "$left" -eq "$expected" ] && return 0
    echo "bench: unzip left $left packets (expected $expected)" >&2
    exit 1
  fi
  logged=$(grep -c -e ' OK\.' -e 'failed integrity check' "$run/MERVA.LOG" || true)
  if [ "$left" -ne "$expected" ] || [ "$logged" -ne "$2" ]; then
    echo "bench: $1 left $left packets (expected $expected) and logged $logged (expected $2)" >&2
    exit 1
  fi
}

tester_path() {  # setup
  case $1 in
    builtin) echo "$work/no-tester" ;;
    tiny) echo "$tiny_bin" ;;
    real) echo "$root/tools" ;;
  esac
}
mkdir -p "$work/no-tester"


# Runs one contender in $run; prints its wall time (or "OWN WAIT4" in KiB).
contender() {  # setup mode contender
  (
    cd "$run"
    PATH=$(tester_path "$1"):$PATH
    export PATH
    unset MERVANIK_TESTER
    [ "$1" = builtin ] || export MERVANIK_TESTER=pkunzip
    # shellcheck disable=SC2086
    case $3 in
      mervanik) MERVANIK_DRIVE_C=$run/c "$peak" "$2" "$mervanik" $one_job 'C:\LOMBRAY' ;;
      all) MERVANIK_DRIVE_C=$run/c "$peak" "$2" "$mervanik" 'C:\LOMBRAY' ;;
      xargs) "$peak" "$2" sh "$root/bench/xargs_loop.sh" c/QWK ;;
      shell) "$peak" "$2" sh "$root/bench/shell_loop.sh" c/QWK ;;
      floor) "$peak" "$2" "$floor" c/QWK ;;
      unzip) "$peak" "$2" sh "$root/bench/unzip_loop.sh" c/QWK ;;
      archive) "$peak" "$2" "$archive_floor" c/QWK ;;
    esac
  )
}

# The words from the k-th on (counting from 0, round and round), then the ones
# before: each round starts with another contender, so none is always first.
rotate() {  # k word...
  k=$1
  shift
  k=$((k % $#))
  before=""
  while [ "$k" -gt 0 ]; do
    before="$before $1"
    shift
    k=$((k - 1))
  done
  echo "$*$before"
}

# Times rounds of runs of each contender over the folder of N packets of the
# current kind into $results/LABEL-CONTENDER.
time_rounds() {  # setup label N rounds contender...
  t_setup=$1 t_label=$2 t_n=$3 t_rounds=$4
  shift 4
  round=0
  while [ "$round" -lt "$t_rounds" ]; do
    for who in $(rotate "$round" "$@"); do
      fresh_run "$t_n"
      contender "$t_setup" time "$who" >>"$results/$t_label-$who"
      check_run "$who" "$t_n"
    done
    round=$((round + 1))
  done
}

show_medians() {  # label contender...
  s_label=$1
  shift
  for who in "$@"; do
    printf '  %-9s median %8.3f s (processor time %7.3f s)   runs: %s\n' "$who" \
      "$(median "$results/$s_label-$who")" "$(median "$results/$s_label-$who" 2)" \
      "$(awk '{ printf "%.3f ", $1 }' "$results/$s_label-$who")"
  done
}

median() {  # file [column]
  awk -v c="${2:-1}" '{ print $c }' "$1" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() {  # value low high
  awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { print (v >= lo && v <= hi) ? "met" : "MISSED" }'
}

# --- the runs -----------------------------------------------------------------
echo "Mervanik benchmarks: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
echo "kernel $(uname -r); load at start:$(uptime | sed 's/.*load average://')"
echo "set-ups: $setups; tiny: $rounds rounds of $sizes packets; builtin: $rounds rounds of $real_sizes packets" \
  "and of $large_count large ones; real: $real_rounds rounds of $real_sizes packets"
[ -n "$all_cores" ] || echo "this mervanik has no --jobs: it runs as one tester, and \"all\" is left out"
echo "why wait4 is not used for memory: $("$peak" check || echo 'the check failed')"
started=$(date +%s)

for setup in $setups; do
  others="shell floor"
  case $setup in
    builtin)
      setup_sizes=$real_sizes setup_rounds=$rounds others="$all_cores unzip archive"
      title="the built-in tester, small packets"
      ;;
    tiny)
      setup_sizes=$sizes setup_rounds=$rounds
      title="tiny compiled tester"
      ;;
    real)
      setup_sizes=$real_sizes setup_rounds=$real_rounds
      title="tools/pkunzip over unzip, realistic packets"
      ;;
    *) echo "bench: unknown set-up $setup" >&2; exit 1 ;;
  esac
  if [ "$setup" = builtin ]; then use_kind small; else use_kind realistic; fi
  # One untimed run of each on a small folder first: programs, libraries and
  # packets are then in memory for the first timed run as for the others.
  make_folder 66
  for who in mervanik $others; do
    fresh_run 66
    contender "$setup" time "$who" >/dev/null
    check_run "$who" 66
  done
  for n in $setup_sizes; do
    make_folder "$n"
    echo
    echo "== $setup: $title; $n packets ($(bad_in "$n") damaged), $setup_rounds rounds"
    # shellcheck disable=SC2086
    time_rounds "$setup" "$setup-$n" "$n" "$setup_rounds" mervanik $others
    fresh_run "$n"
    contender "$setup" memory mervanik >"$results/$setup-$n-memory"
    check_run mervanik "$n"

    # shellcheck disable=SC2086
    show_medians "$setup-$n" mervanik $others
    m=$(median "$results/$setup-$n-mervanik")
    echo "$m" >"$results/$setup-$n-median"
    if [ "$setup" = builtin ]; then
      u=$(median "$results/$setup-$n-unzip")
      a=$(median "$results/$setup-$n-archive")
      r=$(ratio "$u" "$m")
      printf '  unzip/mervanik %s (target >= 30: %s)\n' "$r" "$(verdict "$r" 30 1000000)"
      r=$(ratio "$m" "$a")
      printf '  mervanik/archive %s, by processor time %s (target <= 1.2: %s)\n' "$r" \
        "$(ratio "$(median "$results/$setup-$n-mervanik" 2)" "$(median "$results/$setup-$n-archive" 2)")" \
        "$(verdict "$r" 0 1.2)"
      if [ -n "$all_cores" ]; then
        r=$(ratio "$(median "$results/$setup-$n-all")" "$m")
        printf '  all/mervanik %s: every core against one tester (target <= 1, no slower: %s)\n' "$r" \
          "$(verdict "$r" 0 1)"
      fi
      read -r own wait4 <"$results/$setup-$n-memory"
      awk -v o="$own" 'BEGIN { printf "  mervanik peak resident memory %.2f MiB (%d KiB; target <= 8 MiB: %s)\n",
        o / 1024, o, o <= 8 * 1024 ? "met" : "MISSED" }'
      continue
    fi
    s=$(median "$results/$setup-$n-shell")
    f=$(median "$results/$setup-$n-floor")
    mc=$(median "$results/$setup-$n-mervanik" 2)
    fc=$(median "$results/$setup-$n-floor" 2)
    limit=1.05
    [ "$setup" = real ] && limit=1.02
    r=$(ratio "$m" "$f")
    printf '  mervanik/floor %s (target <= %s: %s)\n' "$r" "$limit" "$(verdict "$r" 0 "$limit")"
    r=$(ratio "$m" "$s")
    if [ "$setup" = tiny ]; then
      printf '  mervanik/shell %s (target <= 1: %s)\n' "$r" "$(verdict "$r" 0 1)"
    else
      printf '  mervanik/shell %s\n' "$r"
    fi
    awk -v m="$m" -v f="$f" -v mc="$mc" -v fc="$fc" -v n="$n" 'BEGIN {
      printf "  mervanik own cost per packet %.1f us (by processor time: %.1f us)\n",
        (m - f) / n * 1e6, (mc - fc) / n * 1e6
    }'
    read -r own wait4 <"$results/$setup-$n-memory"
    awk -v o="$own" -v w="$wait4" -v n="$n" 'BEGIN {
      printf "  mervanik peak resident memory %.2f MiB (%d KiB; VmHWM at exit)", o / 1024, o
      if (n == 10000) printf " (target <= 6 MiB: %s)", o <= 6 * 1024 ? "met" : "MISSED"
      printf "\n  (wait4 ru_maxrss of that run: %d KiB, the larger of its own peak and its testers\x27,\n", w
      printf "   both by the kernel\x27s approximate counters)\n"
    }'
  done
  if [ "$setup" = builtin ]; then
    # The same folder of the largest size with one 300 MB packet added, on
    # one tester and on every core: the testers stream, so memory stays where
    # it was.
    memory_run=${all_cores:-mervanik}
    set -- $setup_sizes
    for n in "$@"; do big_n=$n; done
    make_big
    for who in mervanik $all_cores; do
      fresh_run "$big_n"
      ln "$distinct/big.qwk" "$run/c/QWK/BIG00000.QWK"
      contender "$setup" memory "$who" >"$results/$setup-big-memory-$who"
      grep -q 'BIG00000.QWK OK\.' "$run/MERVA.LOG" || { echo "bench: the 300 MB packet did not pass" >&2; exit 1; }
      read -r own wait4 <"$results/$setup-big-memory-$who"
      awk -v o="$own" -v n="$big_n" -v who="$who" 'BEGIN {
        printf "  %d packets and one of 300 MB (%s): peak resident memory %.2f MiB (target <= 8 MiB: %s)\n",
          n, who, o / 1024, o <= 8 * 1024 ? "met" : "MISSED" }'
    done
    # The packets made to cost, alone, on every core (a tester each, all busy
    # at once): some are not tested, so the run ends with status 4.
    make_hostile
    rm -rf "$run"
    mkdir -p "$run/c/LOMBRAY"
    printf 'LOMBRAY offline mail reader settings\r\nC:\\QWK\\\r\n' >"$run/c/LOMBRAY/SET1.QZ"
    cp -al "$hostile" "$run/c/QWK"
    contender "$setup" memory-any "$memory_run" >"$results/$setup-hostile-memory" 2>/dev/null
    for judged in 'MANY60K.QWK OK\.' 'OVERLAP.QWK failed integrity check'; do
      grep -q "$judged" "$run/MERVA.LOG" || { echo "bench: no \"$judged\" in the log" >&2; exit 1; }
    done
    read -r own wait4 <"$results/$setup-hostile-memory"
    awk -v o="$own" -v n="$(ls "$hostile" | wc -l)" -v who="$memory_run" 'BEGIN {
      printf "  %d packets made to cost (%s): peak resident memory %.2f MiB (target <= 64 MiB: %s)\n",
        n, who, o / 1024, o <= 64 * 1024 ? "met" : "MISSED" }'

    # Large packets: where testing costs more than everything around it, and
    # the cores show.
    if [ "$large_count" -gt 0 ]; then
      use_kind large
      make_folder "$large_count"
      fresh_run "$large_count"
      contender "$setup" time mervanik >/dev/null
      echo
      echo "== $setup: large packets (about 850 KB, 4.5 MB unpacked); $large_count packets" \
        "($(bad_in "$large_count") damaged), $rounds rounds"
      # shellcheck disable=SC2086
      time_rounds "$setup" "large" "$large_count" "$rounds" mervanik $all_cores xargs
      # shellcheck disable=SC2086
      show_medians large mervanik $all_cores xargs
      m=$(median "$results/large-mervanik")
      x=$(median "$results/large-xargs")
      if [ -n "$all_cores" ]; then
        a=$(median "$results/large-all")
        cores=$(nproc)
        r=$(ratio "$m" "$a")
        want=$(awk -v c="$cores" 'BEGIN { print c == 2 ? 1.7 : 0.8 * c }')
        if [ "$cores" -gt 1 ]; then
          printf '  mervanik/all %s: every core (%d) against one tester (target >= %s: %s)\n' "$r" "$cores" \
            "$want" "$(verdict "$r" "$want" 1000000)"
        else
          printf '  mervanik/all %s: one core, nothing to gain\n' "$r"
        fi
        r=$(ratio "$x" "$a")
        printf '  xargs/all %s: the parallel unzip loop against every core (target > 1: %s)\n' "$r" \
          "$(verdict "$r" 1.000001 1000000)"
      else
        printf '  xargs/mervanik %s (this mervanik has no --jobs)\n' "$(ratio "$x" "$m")"
      fi
    fi
  fi
  set -- $setup_sizes
  if [ "$#" -ge 2 ] && [ -f "$results/$setup-1000-median" ] && [ -f "$results/$setup-10000-median" ]; then
    r=$(ratio "$(cat "$results/$setup-10000-median")" "$(cat "$results/$setup-1000-median")")
    printf '  %s: mervanik 10000/1000 time ratio %s (target 9 to 11: %s)\n' \
      "$setup" "$r" "$(verdict "$r" 9 11)"
  fi
done

rm -rf "$run"
echo
echo "load at end:$(uptime | sed 's/.*load average://'); took $(($(date +%s) - started)) s"
