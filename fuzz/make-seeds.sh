#!/usr/bin/env bash
# Seed inputs for the fuzz targets: the reader tests' fixtures (each reader
# seed starts with the settings byte that the targets take first:
# resolution, width, placement options), and small hand-made files for the
# others.  fuzz/grow.sh merges them into the committed corpora, so that a new
# fixture reaches its target's corpus.
#   make-seeds.sh <folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../src/faximage/tests/fixtures
out=$1
mkdir -p "$out"/{tiff,pcx,dcx,bmp,bmpcolour,text,fxi,decoder,tables,spell,rtf,faxframes,recv}_fuzz

seed() {  # target settings-byte file
  { printf "\\x$(printf %02x "$2")"; cat "$3"; } > "$out/$1/$(basename "$3").$2"
}
for s in 0 5 21; do
  for f in "$fixtures"/pic13-*.tif "$fixtures"/pic1728-L-packbits-s4-minisblack.tif "$fixtures"/multipage.tif \
           "$fixtures"/pic1728-B-packbits-s1-minisblack-lsb.tif; do seed tiff_fuzz $s "$f"; done
  for f in "$fixtures"/*.pcx; do seed pcx_fuzz $s "$f"; done
  for f in "$fixtures"/*.bmp; do seed bmp_fuzz $s "$f"; done
done
seed tiff_fuzz 1 "$fixtures/tall-repeated-strips.tif"
# Colour pictures: the fixtures and small ones of every depth Qt reads.
for f in "$fixtures"/grey-*.bmp "$fixtures"/pic13-1bit.bmp; do seed bmpcolour_fuzz 0 "$f"; seed bmpcolour_fuzz 5 "$f"; done
for spec in "BMP3:-type palette -depth 4" "BMP3:-type palette" "BMP3:-type truecolor" "BMP:-type truecolormatte" \
            "BMP3:-compress RLE -type palette"; do
  fmt=${spec%%:*}; opts=${spec#*:}
  name=$(echo "$opts" | tr -dc 'a-z0-9')
  # shellcheck disable=SC2086
  convert -size 24x6 gradient:red-blue $opts "$fmt:/tmp/seed-$$.bmp" 2>/dev/null && seed bmpcolour_fuzz 0 "/tmp/seed-$$.bmp" &&
    mv "$out/bmpcolour_fuzz/seed-$$.bmp.0" "$out/bmpcolour_fuzz/$name.bmp.0"
  rm -f "/tmp/seed-$$.bmp"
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

# Decoder: the settings byte, then the page data of the same two pages.
/usr/bin/python3 - "$out/decoder_fuzz" <<'PY'
import struct, sys
eop = bytes.fromhex('008000088000088000088000')
line = bytes.fromhex('0080b2590100')
black = bytes.fromhex('0080ca326000')
recs = b''.join(struct.pack('<H', len(r)) + r for r in [line, black, line, eop])
open(sys.argv[1] + '/records', 'wb').write(bytes([0x05]) + recs)
open(sys.argv[1] + '/raw', 'wb').write(bytes([0x81]) + line * 2 + black + eop)
PY

# Tables: two split bytes, then a DBF with every field type and a deleted
# record, then its memo file.
/usr/bin/python3 - "$out/tables_fuzz" <<'PY'
import struct, sys
fields = [(b'NAME', b'C', 10, 0), (b'COUNT', b'N', 5, 0), (b'DONE', b'L', 1, 0), (b'WHEN', b'D', 8, 0), (b'NOTE', b'M', 10, 0)]
reclen = 1 + sum(f[2] for f in fields)
hdrlen = 32 + 32 * len(fields) + 1
recs = [b' ' + b'Alpha     ' + b'   12' + b'T' + b'20240131' + b'         1',
        b'*' + b'Beta      ' + b'    7' + b'F' + b'        ' + b'          ']
dbf = struct.pack('<BBBBIHH', 0xF5, 124, 1, 31, len(recs), hdrlen, reclen) + bytes(20)
for name, t, w, d in fields:
    dbf += name.ljust(11, b'\0') + t + bytes(4) + bytes([w, d]) + bytes(14)
dbf += b'\r' + b''.join(recs) + b'\x1a'
memo = bytearray(512); struct.pack_into('>I', memo, 0, 10); struct.pack_into('>H', memo, 6, 64)
text = b'{\\rtf1 hello}'
memo += struct.pack('>II', 1, len(text)) + text
memo += bytes((-len(memo)) % 64)
split = 2 + len(dbf)
open(sys.argv[1] + '/memo-table', 'wb').write(struct.pack('>H', split) + dbf + bytes(memo))
PY

# Spelling: a user dictionary as the program makes it, and a main one.
/usr/bin/python3 - "$out/spell_fuzz" <<'PY'
import struct, sys
def header(used, alloc, words, kind, at):
    return struct.pack('<iiiBi', used, alloc, words, kind, at)
pro = b'USER DICTIONARY\r\nMorvane spelling dictionary, user words\r\n\x1a'
# Node 1: "A", last of the root run, a word end; then free nodes.
nodes = bytes([0, 0, 0x40 | 0x80]) + bytes([0xE8, 0xFD, 0xC0]) * 20
open(sys.argv[1] + '/user', 'wb').write(pro + header(1, 21, 1, 0, len(pro)) + nodes)
main = b'MAIN DICTIONARY\r\n\x1a'
# C (child 2), A (child 3, last of its run), T (a word end), R (a word end, last).
tree = bytes([0, 0, 0]) + bytes([2, 0, 2]) + bytes([3, 0, 0x40 | 0]) + bytes([0, 0, 0x80 | 19]) + bytes([0, 0, 0xC0 | 17])
open(sys.argv[1] + '/main', 'wb').write(main + header(4, 4, 2, 1, len(main)) + tree)
PY

# Rich text: the kinds of document the program stores.
cat > "$out/rtf_fuzz/doc.rtf" <<'RTF'
{\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}{\f1 Courier New;}}{\colortbl;\red255\green0\blue0;}\paperw12240\paperh15840\margl1440
\pard\qc\sb240\fs24 Hello \b bold\b0  \i it\i0  \ul under\ulnone  \cf1 red\cf0\par
\pard\li720\ri360\fi-360 \tab x\u8364?\'e9 {\f1 mono}\line next\page more\par}
RTF
cat > "$out/rtf_fuzz/fields.rtf" <<'RTF'
{\rtf1{\*\bkmkstart NAME}{\*\bkmkend NAME}{\field{\*\fldinst MERGEFIELD NAME}{\fldrslt x}}\sect
\trowd\cellx1000\cellx2000 a\cell b\cell\row{\pict\pngblip 89504e47}}
RTF

# Receive readers: a choice byte, the page data's length, the page data (DLE
# doubled, DLE ETX), then the modem's replies: Class 1 frames after CONNECT,
# Class 2 reports.
/usr/bin/python3 - "$out/recv_fuzz" <<'PY'
import struct, sys
def fcs(b):
    crc = 0xFFFF
    for x in b:
        crc ^= x
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF
def frame(fcf, fif=b'', final=True):
    f = bytes([0xFF, 0x13 if final else 0x03, fcf]) + fif
    f += struct.pack('<H', fcs(f))
    return f.replace(b'\x10', b'\x10\x10') + b'\x10\x03'
line = bytes.fromhex('0080b2590100')
page = (line * 3 + bytes.fromhex('008000088000088000088000')).replace(b'\x10', b'\x10\x10') + b'\x10\x10\x41\x10\x03'
def seed(name, choice, replies):
    open(sys.argv[1] + '/' + name, 'wb').write(bytes([choice]) + struct.pack('<H', len(page)) + page + replies)
tsi = b'\r\nCONNECT\r\n' + frame(0x43, b' 1 ETOMER', False) + b'\r\nOK\r\n'
dcs = b'\r\nCONNECT\r\n' + frame(0x83, bytes([0, 0x46, 0])) + b'\r\nOK\r\n'
seed('class1-frames', 0 + 4 * 3, tsi + dcs)          # Class 1, waiting for the DCS
seed('class1-postpage', 0 + 4 * 6, b'\r\nCONNECT\r\n' + frame(0x2F) + b'\r\nOK\r\n')
seed('class2-negotiate', 1 + 4 * 9, b'\r\n+FCON\r\n+FTSI:"REMOTE 2"\r\n+FDCS:1,3,0,2,0,0,0,0\r\nOK\r\n')
seed('class20-pageend', 2 + 4 * 11 + 0x80, b'\r\n+FPS:1,0,0,0,0\r\n+FET:2\r\nOK\r\n+FHS:0\r\nOK\r\n')
PY

# Modem replies: lines and frames that a modem hands the engine.
printf '\r\nOK\r\n+FCON\r\n+FDCS:0,5,0,2,0,0,0,0\r\n+FHS:0\r\n' > "$out/faxframes_fuzz/replies"
printf '\xff\x13\x80\x00\xee\xf8\x80\x80\x10\x03' > "$out/faxframes_fuzz/dis"

echo "seeds in $out"
