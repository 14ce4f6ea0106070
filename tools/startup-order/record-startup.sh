#!/usr/bin/env bash
# record-startup.sh <release build dir> <out dir>
#
# Runs bench_startup (no tour) twice with the release palvox-kq of <release build dir>: under
# valgrind's callgrind, which records every function that runs up to the idle signed-in window,
# and under gdb, which names each compiled QML unit as it loads. Then:
#   tools/startup-order/make-order.py <build>/src/app/palvox-kq <out>/units.log <out>/cg.out.* \
#       > src/app/startup.order
# Needs valgrind and gdb; run it from the source tree after a change that moves much start-up
# code, and on cores 2-7 like the other benchmarks.
set -eu
build=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
app=$build/src/app/palvox-kq
rm -f "$out"/cg.out.* "$out"/units.log

cat > "$out/callgrind.sh" <<SH
#!/bin/bash
exec valgrind --tool=callgrind --callgrind-out-file=$out/cg.out.%p --dump-line=no \
    --compress-strings=no --fair-sched=yes "$app" "\$@" 2>>"$out/valgrind.log"
SH
cat > "$out/units.gdb" <<GDB
set pagination off
set breakpoint pending on
set logging file $out/units.log
set logging redirect on
set logging enabled on
handle SIGPIPE nostop noprint pass
break QQmlTypeLoader::loadWithCachedUnit
commands
silent
info symbol *(void**)\$rdx
cont
end
run
GDB
cat > "$out/units.sh" <<SH
#!/bin/bash
exec gdb -q -batch -x "$out/units.gdb" --args "$app" "\$@"
SH
chmod +x "$out/callgrind.sh" "$out/units.sh"

for wrapper in callgrind.sh units.sh; do
    KQ_BENCH_WAIT_MS=400000 KQ_BENCH_TOUR=0 KQ_BENCH_WAKE_MS=0 KQ_BENCH_IDLE_MS=8000 \
    KQ_BENCH_RENDERER=software taskset -c 2-7 scripts/with-services --dbus --keyring --x11 \
        "$build/bench/bench_startup" "$out/$wrapper" "$build/bench/bench_bare_window" 1
done
