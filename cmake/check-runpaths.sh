#!/usr/bin/env bash
# check-runpaths.sh DIR: every ELF binary under DIR (CMake's own files aside)
# has only absolute or $ORIGIN-relative RPATH and RUNPATH entries. An empty
# or relative entry makes the loader search the current directory, or one
# below it, for the binary's libraries.
set -euo pipefail
found=0 bad=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  found=$((found + 1))
  paths=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\?PATH).*: \[\(.*\)\]$/\2/p')
  [ -n "$paths" ] || continue
  IFS=: read -r -a entries <<<"$paths:"
  for entry in "${entries[@]}"; do
    case $entry in
      /* | '$ORIGIN' | '$ORIGIN/'*) ;;
      *) echo "$file: search path \"$paths\" has the entry \"$entry\"" >&2; bad=1 ;;
    esac
  done
done < <(find "$1" -path '*/CMakeFiles' -prune -o -type f -print0)
[ "$found" -gt 0 ] || { echo "no ELF binary under $1" >&2; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "$found binaries under $1: no empty or relative search path entry"
