# SPDX-License-Identifier: MIT
# A private print server for tests and benchmarks, sourced by bash scripts:
# a cupsd of its own in a folder of its own (configuration, spool, logs, a
# socket), listening on 127.0.0.1 only, whose server-bin folder holds the
# system's parts and, as the backend hcsend, a wrapper that preloads the
# simulated board and execs the built backend with its argv unchanged.
#
#   cupsd_start <name> <folder> <backend> <board>
#       starts it; sets cupsd_<name>_pid, _port, _sock. The board stores job N
#       in <folder>/board/job-N.bin, appends its trace to <folder>/board/trace
#       and the job ids in order to <folder>/board/order; a file
#       <folder>/board/env holds further board settings (VAR=value lines),
#       read by each job as it starts.
#   cupsd_stop <name>     stops it (and only it) and waits for it
#   cupsd_lp <name> ...   runs a client command (lp, lpadmin, lpstat, cancel)
#                         against it, bounded in time
#   await <seconds> <command...>   runs the command every 0.1 s until it
#                         succeeds; fails after <seconds>
# Every wait is bounded; nothing outside <folder> is written.

cupsd_bin=$(command -v cupsd || echo /usr/sbin/cupsd)

await() {
  local limit=$1 start=$SECONDS
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS - start < limit)) || return 1
    sleep 0.1
  done
}

# A port on 127.0.0.1 that nothing listens on now.
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return 0; }
  done
  return 1
}

cupsd_running() {
  CUPS_SERVER=$1 timeout 5 lpstat -r 2>/dev/null | grep -q 'scheduler is running'
}

cupsd_start() {
  local name=$1 dir=$2 backend=$3 board=$4 port
  # The print server's user walks these folders and runs what is in bin/.
  mkdir -p "$dir"/{etc/ppd,spool/tmp,log,cache,run,bin/backend,board}
  chmod 755 "$dir" "$dir"/{etc,log,cache,run,bin,bin/backend}
  chmod 1777 "$dir/board" "$dir/spool/tmp"
  for part in daemon filter notifier driver; do
    [[ -e /usr/lib/cups/$part ]] && ln -sfn "/usr/lib/cups/$part" "$dir/bin/$part"
  done
  ln -sf /usr/lib/cups/backend/ipp "$dir/bin/backend/ipp"
  install -m 755 "$backend" "$dir/bin/hcsend-backend"
  install -m 755 "$board" "$dir/bin/libsimboard.so"
  # cupsd drops LD_PRELOAD from what it hands on, so the wrapper sets it.
  cat >"$dir/bin/backend/hcsend" <<WRAPPER
#!/bin/bash
# argv[0] is the device URI, as the print server set it.
board=$dir/board
[[ \$# -ge 5 ]] && echo "\$1" >>"\$board/order"
set -a
[[ -f \$board/env ]] && . "\$board/env"
set +a
export LD_PRELOAD=$dir/bin/libsimboard.so SIMBOARD_TRACE=\$board/trace
export SIMBOARD_OUT=\$board/job-\${1:-none}.bin
# A sanitizer build of the backend must not object to the board before it.
export ASAN_OPTIONS=verify_asan_link_order=0
exec -a "\$0" $dir/bin/hcsend-backend "\$@"
WRAPPER
  chmod 755 "$dir/bin/backend/hcsend"

  for try in 1 2 3; do
    port=$(free_port) || return 1
    cat >"$dir/etc/cups-files.conf" <<CONF
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/run
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/run/printcap
FileDevice No
Sandboxing relaxed
CONF
    cat >"$dir/etc/cupsd.conf" <<CONF
LogLevel debug
Listen $dir/run/cups.sock
Listen 127.0.0.1:$port
ServerAlias *
Browsing No
WebInterface No
DefaultShared No
JobRetryInterval 1
ErrorPolicy abort-job
<Location />
  Order allow,deny
  Allow from 127.0.0.1
  Allow from @LOCAL
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    "$cupsd_bin" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
      >>"$dir/log/cupsd.out" 2>&1 &
    eval "cupsd_${name}_pid=$! cupsd_${name}_port=$port cupsd_${name}_sock=$dir/run/cups.sock"
    if await 10 cupsd_running "$dir/run/cups.sock"; then return 0; fi
    cupsd_stop "$name"
  done
  echo "cupsd $name did not start; its log:" >&2
  cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null
  return 1
}

cupsd_stop() {
  local var=cupsd_$1_pid
  local pid=${!var:-}
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  eval "cupsd_$1_pid="
}

cupsd_lp() {
  local var=cupsd_$1_sock
  local sock=${!var}
  shift
  CUPS_SERVER=$sock timeout 20 "$@"
}
