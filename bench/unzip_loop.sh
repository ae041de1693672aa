#!/bin/sh
# The hand-written loop a Unix user would use in place of Mervanik:
# "unzip_loop.sh DIR" tests every *.qwk file of DIR with unzip and deletes the
# ones it fails. No log, no totals.
cd "$1" || exit 2
for f in *.qwk *.QWK; do
  [ -f "$f" ] || continue
  unzip -tqq "$f" >/dev/null 2>&1 || rm "$f"
done
