#!/bin/sh
# The shell contender of the benchmarks: "shell_loop.sh DIR" does Mervanik's job
# the plain way. For every *.qwk file of DIR (any case) it runs "pkunzip /t",
# deletes the packet with rm when the test fails, and appends its lines to
# MERVA.LOG in the current folder, with the totals at the end.
dir=$1
total=0
accepted=0
rejected=0
{
  printf '*** Session started at %s\r\n' "$(date '+%H:%M:%S on %m/%d/%y')"
  for packet in "$dir"/*.[Qq][Ww][Kk]; do
    [ -f "$packet" ] || continue
    name=${packet##*/}
    total=$((total + 1))
    if pkunzip /t "$packet" >/dev/null; then
      accepted=$((accepted + 1))
      printf '%s OK.\r\n' "$name"
    else
      code=$?
      rejected=$((rejected + 1))
      if rm -f "$packet"; then outcome='File has been deleted.'; else outcome='File could not be deleted.'; fi
      printf '%s failed integrity check.\r\n  Error returned by PKZip: %d\r\n  %s\r\n' \
        "$name" "$code" "$outcome"
    fi
  done
  [ "$total" -gt 0 ] || printf 'No mail packets found - nothing for me to do!\r\n'
  printf 'Total packets processed: %d\r\n       Packets accepted: %d\r\n       Packets rejected: %d\r\n' \
    "$total" "$accepted" "$rejected"
  printf 'Session ended at %s\r\n' "$(date '+%H:%M:%S on %m/%d/%y')"
} >>MERVA.LOG
