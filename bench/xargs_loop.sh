#!/bin/sh
# The hand-written parallel loop a Unix user would use in place of Mervanik:
# "xargs_loop.sh DIR" tests the *.qwk files of DIR (any case) with unzip on as
# many at once as there are processors ("ls *.QWK | xargs -P$(nproc) -n1
# unzip -tqq") and deletes the ones it fails. No log, no totals.
cd "$1" || exit 2
# shellcheck disable=SC2016
ls -- *.[Qq][Ww][Kk] | xargs -P"$(nproc)" -n1 sh -c 'unzip -tqq "$1" >/dev/null 2>&1 || rm "$1"' sh
