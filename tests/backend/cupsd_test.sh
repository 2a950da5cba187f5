#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The backend under a real print server: a private cupsd (tests/backend/
# cupsd.sh) with a raw queue on the simulated board, jobs submitted with lp,
# and a second cupsd that forwards to the first over IPP on 127.0.0.1, as
# another machine would. Every wait is bounded; the test stops only the
# servers it started and removes its folder.
# Usage: cupsd_test.sh <built backend> <libsimboard.so>
set -euo pipefail
backend=$1
board=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cupsd.sh"

for tool in "$cupsd_bin" lp lpadmin lpstat cancel cupsenable cupsdisable; do
  command -v "$tool" >/dev/null || { echo "cupsd_test: $tool is missing (tools/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/hcsend-cupsd-XXXXXX")
chmod 755 "$work"
a=$work/a
b=$work/b
failed=0
finish() {
  cupsd_stop b
  cupsd_stop a
  if ((failed)); then
    echo "--- the print server's log (last lines):" >&2
    tail -n 60 "$a/log/error_log" >&2 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

pass=0
ok() { echo "ok: $*"; pass=$((pass + 1)); }
fail() { echo "FAILED: $*" >&2; failed=1; exit 1; }

# submit <server> <queue> <lp options and files...>: prints the job id.
submit() {
  local server=$1 queue=$2 out
  shift 2
  out=$(cupsd_lp "$server" lp -d "$queue" "$@") || fail "lp $*: $out"
  sed -n 's/^request id is [^-]*-\([0-9]*\) .*/\1/p' <<<"$out"
}
completed() { cupsd_lp "$1" lpstat -W completed -o "$2" | grep -q "^$2-$3 "; }
# await_job <server> <queue> <id>: the job completed, within 30 s.
await_job() { await 30 completed "$@" || fail "job $2-$3 did not complete"; }
board_trace() { cat "$a/board/trace" 2>/dev/null || true; }
# The trace lines of the next job: the trace is emptied before each case.
fresh_trace() { : >"$a/board/trace"; chmod 666 "$a/board/trace"; }
same() { cmp -s "$1" "$2" || fail "$3: $(stat -c %s "$2" 2>/dev/null || echo no) bytes arrived, not the $(stat -c %s "$1") of $1"; }

cupsd_start a "$a" "$backend" "$board" || fail "cupsd did not start"
cupsd_lp a lpadmin -p plotter -E -v 'hcsend:/dev/ihcp0?speed=2&ff=yes' -o printer-is-shared=true \
  >/dev/null 2>&1 || fail "lpadmin -p plotter"

# Inputs: patterns that show any lost, doubled or shifted byte.
for n in 1 2 3 4 5; do
  head -c $((30000 * n + 123)) /dev/urandom >"$work/in$n"
done
chmod 644 "$work"/in*

# 1. One file arrives byte-exact, with its requests.
fresh_trace
id=$(submit a plotter "$work/in1")
await_job a plotter "$id"
same "$work/in1" "$a/board/job-$id.bin" "one file"
want=$(printf '%s\n' "open /dev/ihcp0 O_WRONLY -> ok" "ioctl SPEED 8 -> ok" "ioctl SET_VMODE 1 -> ok" \
  "write 16384 -> 16384" "write 13739 -> 13739" "ioctl REMOTE_FUNCTION 2 VFED -> ok" \
  "ioctl REMOTE_FUNCTION 1 VEOT -> ok" "close -> ok")
[[ $(board_trace) == "$want" ]] || fail "one file: the board saw
$(board_trace)"
ok "one file arrives byte-exact with its requests"

# 2. Three jobs from two submissions, queued while the queue waits: two
# single files, then one job of two documents (one stream, one transmission).
fresh_trace
: >"$a/board/order"
cupsd_lp a cupsdisable plotter
j1=$(submit a plotter "$work/in2")
j2=$(submit a plotter "$work/in3")
j3=$(submit a plotter "$work/in4" "$work/in5")
cupsd_lp a cupsenable plotter
for j in "$j1" "$j2" "$j3"; do await_job a plotter "$j"; done
[[ $(tr '\n' ' ' <"$a/board/order") == "$j1 $j2 $j3 " ]] ||
  fail "jobs $j1 $j2 $j3 were sent in the order $(tr '\n' ' ' <"$a/board/order")"
same "$work/in2" "$a/board/job-$j1.bin" "first of three"
same "$work/in3" "$a/board/job-$j2.bin" "second of three"
cat "$work/in4" "$work/in5" >"$work/in45"
same "$work/in45" "$a/board/job-$j3.bin" "job of two documents"
[[ $(board_trace | grep -c 'SET_VMODE') == 3 && $(board_trace | grep -c 'VEOT') == 3 ]] ||
  fail "three jobs, but not three transmissions: $(board_trace | grep -v write)"
ok "three jobs from two submissions arrive in order, each exact, the two documents in one transmission"

# 3. Copies of a file: one transmission, the requests once.
fresh_trace
id=$(submit a plotter -n 3 "$work/in2")
await_job a plotter "$id"
cat "$work/in2" "$work/in2" "$work/in2" >"$work/in222"
same "$work/in222" "$a/board/job-$id.bin" "three copies"
[[ $(board_trace | grep -c SET_VMODE) == 1 && $(board_trace | grep -c VEOT) == 1 ]] ||
  fail "copies: $(board_trace | grep -v write)"
ok "three copies arrive in one transmission"

# 4. A bad setting: the job is not sent, the queue stops and says why.
fresh_trace
cupsd_lp a lpadmin -p bad -E -v 'hcsend:/dev/ihcp0?speed=9' >/dev/null 2>&1 || fail "lpadmin -p bad"
id=$(submit a bad "$work/in1")
stopped() { cupsd_lp a lpstat -l -p bad | grep -q 'speed=9: the speed is 0, 1, 2 or 3'; }
await 30 stopped || fail "bad setting: the queue says $(cupsd_lp a lpstat -l -p bad)"
[[ ! -e $a/board/job-$id.bin && -z $(board_trace) ]] || fail "bad setting: something was sent"
cupsd_lp a lpstat -p bad | grep -q disabled || fail "bad setting: the queue did not stop"
cupsd_lp a cancel "bad-$id" || true
ok "a bad setting fails the job, sends nothing and stops its queue"

# 5. A board absent at first that appears later: the job waits, prints once.
fresh_trace
touch "$a/board/absent"
printf 'SIMBOARD_FAIL_OPEN=ENOENT\nSIMBOARD_FAIL_OPEN_WHILE=%s\n' "$a/board/absent" >"$a/board/env"
chmod 644 "$a/board/env"
id=$(submit a plotter "$work/in3")
waiting() { cupsd_lp a lpstat -l -p plotter | grep -q 'Waiting for the device /dev/ihcp0'; }
await 30 waiting || fail "absent board: the queue says $(cupsd_lp a lpstat -l -p plotter)"
tries() { [[ $(board_trace | grep -c 'open .* -> ENOENT') -ge 2 ]]; }
await 30 tries || fail "absent board: not tried again: $(board_trace)"
rm "$a/board/absent"
await_job a plotter "$id"
rm "$a/board/env"
same "$work/in3" "$a/board/job-$id.bin" "absent board"
[[ $(board_trace | grep -c 'open .* -> ok') == 1 ]] || fail "absent board: opened more than once"
ok "a board absent at first: the job waits, is not lost, prints once"

# 6. A job cancelled while sending, then the next job exact.
fresh_trace
echo SIMBOARD_WRITE_DELAY_MS=200 >"$a/board/env"
chmod 644 "$a/board/env"
head -c $((2 * 1024 * 1024)) /dev/urandom >"$work/big"
chmod 644 "$work/big"
id=$(submit a plotter "$work/big")
writing() { board_trace | grep -q '^write '; }
await 30 writing || fail "cancel: the job did not start"
cupsd_lp a cancel "plotter-$id"
start=$SECONDS
closed() { board_trace | grep -q '^close '; }
await 5 closed || fail "cancel: the backend did not stop: $(board_trace | tail -3)"
((SECONDS - start <= 3)) || fail "cancel: it took $((SECONDS - start)) s to stop"
rm "$a/board/env"
[[ $(board_trace | tail -n 3) == $(printf '%s\n' "ioctl REMOTE_FUNCTION 2 VFED -> ok" \
  "ioctl REMOTE_FUNCTION 1 VEOT -> ok" "close -> ok") ]] ||
  fail "cancel: the transmission was not ended: $(board_trace | tail -3)"
sent=$(stat -c %s "$a/board/job-$id.bin")
((sent < 2 * 1024 * 1024)) || fail "cancel: everything was sent"
cmp -s -n "$sent" "$work/big" "$a/board/job-$id.bin" || fail "cancel: what was sent is not the start of the job"
fresh_trace
id=$(submit a plotter "$work/in4")
await_job a plotter "$id"
same "$work/in4" "$a/board/job-$id.bin" "the job after a cancel"
[[ $(board_trace | head -n 1) == "open /dev/ihcp0 O_WRONLY -> ok" ]] || fail "after a cancel: $(board_trace | head -3)"
ok "a job cancelled while sending stops after $sent bytes with the transmission ended; the next job is exact"

# 7. Another machine's print server forwards over IPP to the first.
fresh_trace
cupsd_start b "$b" "$backend" "$board" || fail "the second cupsd did not start"
var=cupsd_a_port
cupsd_lp b lpadmin -p fwd -E -v "ipp://127.0.0.1:${!var}/printers/plotter" >/dev/null 2>&1 ||
  fail "lpadmin -p fwd"
fid=$(submit b fwd "$work/in5")
await_job b fwd "$fid"
arrived() { board_trace | grep -q '^close '; }
await 30 arrived || fail "forwarded: nothing arrived"
got=$(ls -t "$a/board"/job-*.bin | head -n 1)
same "$work/in5" "$got" "forwarded over IPP"
ok "a job forwarded by a second print server over IPP arrives exact"

echo "$pass passed, 0 failed"
