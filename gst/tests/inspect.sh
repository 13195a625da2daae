#!/usr/bin/env bash
# gst-inspect-1.0 describes tamseljpegenc, and nothing at warning level or
# above is said while it loads the plugin.
set -euo pipefail
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$(GST_DEBUG=2 gst-inspect-1.0 tamseljpegenc 2>"$err")
if [ -s "$err" ]; then
  echo "gst-inspect-1.0 warned:" >&2
  cat "$err" >&2
  exit 1
fi
grep -q 'Long-name *JPEG image encoder (tamsel)' <<<"$out"
grep -q 'Filename .*/libgsttamsel\.so$' <<<"$out"
