#!/usr/bin/env bash
# Seed corpora for the reader fuzz targets, made from the reader tests'
# fixtures.  Each reader seed starts with the settings byte that the targets
# take first (resolution, width, placement options).
#   make-seeds.sh <corpus folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../../src/faximage/tests/fixtures
out=$1
mkdir -p "$out"/{tiff,pcx,dcx,bmp,text,fxi}_fuzz

seed() {  # target settings-byte file
  { printf "\\x$(printf %02x "$2")"; cat "$3"; } > "$out/$1/$(basename "$3").$2"
}
for s in 0 5 21; do
  for f in "$fixtures"/pic13-*.tif "$fixtures"/pic1728-L-packbits-s4-minisblack.tif "$fixtures"/multipage.tif; do seed tiff_fuzz $s "$f"; done
  for f in "$fixtures"/*.pcx; do seed pcx_fuzz $s "$f"; done
  for f in "$fixtures"/*.bmp; do seed bmp_fuzz $s "$f"; done
done

# DCX: the two PCX fixtures behind a page table.
dcx() {  # out pcx...
  local o=$1; shift
  /usr/bin/python3 - "$o" "$@" <<'PY'
import struct, sys
pages = [open(p, 'rb').read() for p in sys.argv[2:]]
at = 4 + 4 * (len(pages) + 1)
table = b''
for p in pages:
    table += struct.pack('<I', at); at += len(p)
open(sys.argv[1], 'wb').write(b'\x05' + struct.pack('<I', 987654321) + table + b'\0\0\0\0' + b''.join(pages))
PY
}
dcx "$out/dcx_fuzz/two.dcx" "$fixtures/pic13.pcx" "$fixtures/pic1728.pcx"
dcx "$out/dcx_fuzz/one.dcx" "$fixtures/pic13.pcx"
cp "$fixtures/im-24bit.dcx" "$out/dcx_fuzz/im.dcx"

# Text: lines, tabs, form feeds, line drawing, every line end.
printf '\x00Morvane\r\nfax\ttext\fnext page\rlone CR\nline\n' > "$out/text_fuzz/mixed"
printf '\x05\xda\xc4\xc4\xbf\r\n\xb3ab\xb3\r\n\xc0\xc4\xc4\xd9\r\n\f\f\fend' > "$out/text_fuzz/box"
printf '\x15%0200d\n\t\t\t\tx\n' 0 > "$out/text_fuzz/long"

# Fax image files: one line-record page and one raw page.
/usr/bin/python3 - "$out/fxi_fuzz" <<'PY'
import struct, sys
eop = bytes.fromhex('008000088000088000088000')
line = bytes.fromhex('0080b2590100')
def header(pages):
    h = bytearray(64); h[0:6] = b'FXI10\x1a'; h[10] = 4; h[11:31] = b'TEST' + b' ' * 16
    struct.pack_into('<HI', h, 32, pages, 64); return bytes(h)
recs = b''.join(struct.pack('<H', len(r)) + r for r in [line, line, eop])
page1 = struct.pack('<IH', len(recs), 5) + bytes(10) + recs
raw = line * 3 + eop
page2 = struct.pack('<IH', len(raw), 0) + bytes(10) + raw
open(sys.argv[1] + '/two-pages.fxi', 'wb').write(header(2) + page1 + page2)
PY
echo "seeds in $out"
