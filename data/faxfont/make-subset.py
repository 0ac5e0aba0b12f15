#!/usr/bin/python3
# Cuts a BDF font down to the characters that code page 437 maps to
# (cp437.txt), so that only what the fax font is made of is kept here.
#   make-subset.py cp437.txt full.bdf > subset.bdf
# The full fonts come from Debian's xfonts-base (misc-fixed 5x8 and 9x15,
# public domain), turned from PCF into BDF with pcf2bdf:
#   zcat /usr/share/fonts/X11/misc/5x8.pcf.gz > 5x8.pcf && pcf2bdf -o 5x8.bdf 5x8.pcf
import sys

wanted = set()
for line in open(sys.argv[1]):
    line = line.split('#')[0].split()
    if len(line) == 2:
        wanted.add(int(line[1][2:], 16))

head, chars, cur = [], [], None
for line in open(sys.argv[2], encoding='latin-1'):
    if line.startswith('STARTCHAR'):
        cur = [line]
    elif cur is not None:
        cur.append(line)
        if line.startswith('ENDCHAR'):
            enc = next(int(l.split()[1]) for l in cur if l.startswith('ENCODING'))
            if enc in wanted:
                chars.append(cur)
            cur = None
    elif line.startswith('CHARS '):
        pass
    elif not line.startswith('ENDFONT'):
        head.append(line)

sys.stdout.write(''.join(head))
sys.stdout.write('CHARS %d\n' % len(chars))
for c in chars:
    sys.stdout.write(''.join(c))
sys.stdout.write('ENDFONT\n')
