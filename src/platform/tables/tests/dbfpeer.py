"""Independent reader and writer of xBase tables for the table layer's tests.

  dbfpeer.py dump TABLE      prints the version byte, the fields, and every
                             record with its deletion mark, one value a line;
                             text is hex of its Windows-1252 bytes (character
                             fields without their padding, memos whole)
  dbfpeer.py write TABLE     writes a FoxPro table with memos, as another
                             program would
"""
import sys

import dbf


def dump(path):
    with open(path, 'rb') as f:
        version = f.read(1)[0]
    table = dbf.Table(path, codepage='cp1252')
    table.open(dbf.READ_ONLY)
    print('version %02x' % version)
    for name in table.field_names:
        info = table.field_info(name)
        print('field %s %s %d %d' % (name.upper(), chr(info.field_type), info.length, info.decimal))
    for number, rec in enumerate(table, 1):
        print('record %d%s' % (number, ' deleted' if dbf.is_deleted(rec) else ''))
        for name in table.field_names:
            kind = chr(table.field_info(name).field_type)
            v = rec[name]
            if v is None:
                text = '-'
            elif kind in 'CM':
                text = (v.rstrip(' ') if kind == 'C' else v).encode('cp1252').hex()
            elif kind == 'D':
                text = v.strftime('%Y%m%d')
            elif kind == 'L':
                text = 'T' if v else 'F'
            else:
                text = str(int(v))
            print(' %s=%s' % (name.upper(), text))
    table.close()


def write(path):
    table = dbf.Table(path, 'NAME C(35); PHONE C(25); WHEN D; OK L; PAGES N(2,0); NOTE M',
                      dbf_type='fp', codepage='cp1252')
    table.open(dbf.READ_WRITE)
    table.append(('Zo\u00eb M\u00fcller', '+49 30 1234', dbf.Date(2024, 1, 2), True, 7,
                  'first line\r\nsecond \u20ac line\r\n' * 400))
    table.append(('Al', '1', None, False, None, ''))
    table.append(('Bea', '2', dbf.Date(1999, 12, 31), False, 12, 'short'))
    dbf.delete(table[1])
    table.close()


if __name__ == '__main__':
    {'dump': dump, 'write': write}[sys.argv[1]](sys.argv[2])
