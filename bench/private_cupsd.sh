# A private cupsd for the benchmarks, sourced by them: everything beneath one folder, a free
# loopback port, CUPS's own programs plus our filter from the build, the system machine's folder
# given to the filter with SetEnv.
#
#   start_private_cupsd DIR    starts it (as lp's cupsd when run as root); sets cupsd_pid,
#                              exports CUPS_SERVER and waits until it answers.
# Uses $root (the source tree) and $build (the build folder within it).

# A free TCP port on the loopback.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

start_private_cupsd() {
  local dir=$1 port
  mkdir -p "$dir"/{root,spool,tmp,cache,state,log,bin/filter,machine}
  if [ "$(id -u)" = 0 ]; then
    chown lp:lp "$dir/tmp" "$dir/machine"
    chmod 1770 "$dir/tmp"
  fi
  for entry in /usr/lib/cups/*; do [ "$(basename "$entry")" = filter ] || ln -s "$entry" "$dir/bin/"; done
  for entry in /usr/lib/cups/filter/*; do ln -s "$entry" "$dir/bin/filter/"; done
  ln -s "$root/$build/tools/qvfilter/qvfilter" "$dir/bin/filter/qvfilter"
  port=$(free_port)
  cat >"$dir/root/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
LogLevel warn
Browsing Off
WebInterface No
DefaultAuthType None
MaxJobs 0
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  {
    echo "ServerBin $dir/bin"; echo "RequestRoot $dir/spool"; echo "TempDir $dir/tmp"
    echo "CacheDir $dir/cache"; echo "StateDir $dir/state"; echo "ErrorLog $dir/log/error_log"
    echo "AccessLog $dir/log/access_log"; echo "PageLog $dir/log/page_log"; echo "FileDevice Yes"
    echo "SetEnv QV_SYSTEM_MACHINE $dir/machine"
    if [ "$(id -u)" = 0 ]; then echo "User lp"; echo "Group lp"; echo "SystemGroup root"; fi
  } >"$dir/root/cups-files.conf"
  cupsd -f -c "$dir/root/cupsd.conf" -s "$dir/root/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  export CUPS_SERVER=127.0.0.1:$port
  for _ in $(seq 100); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
}
