#!/usr/bin/env bash
# Adds a CUPS queue that prints through the plug-in:
#   scripts/cups-queue.sh NAME URI [--locked-options LIST]
#   NAME  the queue (and the printer of the system machine) name: letters, digits, '_', '-', '.'
#   URI   where CUPS sends the jobs, e.g. socket://192.168.1.50:9100 or lpd://host/queue
#   LIST  the options a job may not set on this queue, separated by commas or blanks: PPD
#         features (QVJobAccounting), device-mode fields (qv-userName), standard options (sides);
#         "" locks none. Written into the queue's copy of the PPD (*QVLockedOptions), which only
#         the administrator can change; without it the PPD's own list stays. Run the script again
#         to change the list of an existing queue (its PPD is replaced).
# The queue gets the project's PPD, whose *cupsFilter2 line runs qvfilter last. The filter must
# be installed first (cmake --install), and the system machine's folder must belong to the user
# CUPS runs filters as; this script makes it when it is missing. Set CUPS_SERVER to add the
# queue on another server (host:port); PPD to use another PPD; QV_SYSTEM_MACHINE when cups-files.conf
# gives the filter another folder (SetEnv QV_SYSTEM_MACHINE ...).
set -euo pipefail
usage() {
  echo "usage: $0 NAME URI [--locked-options LIST]" >&2
  exit 2
}
[ $# -eq 2 ] || [ $# -eq 4 ] || usage
name=$1 uri=$2
locked=unset
if [ $# -eq 4 ]; then
  [ "$3" = --locked-options ] || usage
  locked=$4
  if [[ ! $locked =~ ^[A-Za-z0-9_.,\ -]*$ ]]; then
    echo "$0: the locked options may hold only names (letters, digits, '_', '-', '.'), commas and blanks" >&2
    exit 2
  fi
fi
if [[ ! $name =~ ^[A-Za-z0-9_.-]+$ ]]; then
  echo "$0: the queue name may hold only letters, digits, '_', '-' and '.'" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
ppd=${PPD:-$here/../examples/QVC4550.PPD}
if [ ! -r "$ppd" ]; then
  echo "$0: cannot read the PPD $ppd" >&2
  exit 2
fi
# The system machine's folder, owned by the filter user (cups-files.conf "User", lp by default),
# made only on the local server and only when it is missing.
if [ -z "${CUPS_SERVER:-}" ] && [ "$(id -u)" = 0 ]; then
  folder=${QV_SYSTEM_MACHINE:-/var/spool/qv/machine}
  user=$(awk '$1 == "User" { print $2 }' /etc/cups/cups-files.conf 2>/dev/null | tail -n 1)
  user=${user:-lp}
  if [ ! -d "$folder" ]; then
    install -d -m 0750 -o "$user" -g "$(id -gn "$user")" "$folder"
  fi
fi
if [ "$locked" != unset ]; then
  copy=$(mktemp --suffix=.ppd)
  trap 'rm -f "$copy"' EXIT
  grep -v '^\*QVLockedOptions:' "$ppd" >"$copy"
  printf '*QVLockedOptions: "%s"\n' "$locked" >>"$copy"
  ppd=$copy
fi
lpadmin -p "$name" -E -v "$uri" -P "$ppd"
echo "added queue $name ($uri); print with: lp -d $name FILE"
