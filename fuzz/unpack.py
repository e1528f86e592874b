#!/usr/bin/env python3
"""Unpacks one input of the assembler fuzz target into a folder: in.s, the include file (inc.s,
or sub/inc.s with -I sub) and run.sh with the command line the harness would use, so that a
finding can be run by hand:  fuzz/unpack.py INPUT DIR && (cd DIR && sh run.sh /path/to/trovix)"""
import os, sys

data = open(sys.argv[1], 'rb').read()
out = sys.argv[2]
os.makedirs(os.path.join(out, 'sub'), exist_ok=True)
os.makedirs(os.path.join(out, 'folder'), exist_ok=True)
opt, rest = (data[0], data[1:]) if data else (0, b'')
args = []
define = None
if opt & 0x08:
    n = 0
    while n < len(rest) and n < 300 and rest[n] not in (0x0A, 0x00):
        n += 1
    define = rest[:n]
    while n < len(rest) and rest[n] != 0x0A:
        n += 1
    rest = rest[n + 1:] if n < len(rest) else b''
    if define.startswith(b'@'):
        define = b'_' + define[1:]
if opt & 0x01: args.append(b'-c')
if opt & 0x02: args.append(b'-g')
if opt & 0x40: args.append(b'-g')
if opt & 0x04: args.append(b'-n')
if define is not None: args += [b'-D', define]
if opt & 0x10: args += [b'-o', b'out.obj']
if opt & 0x20: args += [b'-I', b'sub']
args.append(b'in.s')
marker = b'\n%%\n'
at = rest.find(marker)
source, include = (rest, None) if at < 0 else (rest[:at + 1], rest[at + len(marker):])
open(os.path.join(out, 'in.s'), 'wb').write(source)
if include is not None:
    open(os.path.join(out, 'sub/inc.s' if opt & 0x20 else 'inc.s'), 'wb').write(include)
quoted = b' '.join(b"'" + a.replace(b"'", b"'\\''") + b"'" for a in args)
open(os.path.join(out, 'run.sh'), 'wb').write(b'"$1" ' + quoted + b'\n')
if opt & 0x80:
    print('note: the harness passes these arguments through a response file')
print(quoted.decode('latin-1'))
