#!/usr/bin/env python3
"""Writes the linker's symbol order for palvox-kq: the code and compiled QML that start-up and
an idle signed-in window run, so that they sit together at the front of .text and .rodata.

The kernel maps a program's pages 64 KiB around each one first touched (fault-around): start-up
code spread over the whole of .text makes nearly all of it resident. Grouped, what the idle
window runs is about a third of it.

    make-order.py <palvox-kq> <units.log> <callgrind.out>... > src/app/startup.order

The callgrind outputs come from release builds' runs of bench_startup with the app under
valgrind, and units.log from a run under gdb that names each compiled QML unit as it loads
(record-startup.sh beside this file makes all of them). After that code and those units come
the program's other constants, and last the units of the QML files that start-up does not load
and the resources (the fonts, read through in any case, and the icons): the kernel maps a file's
pages in runs of up to 64 KiB or more around the one touched, so a small constant read at
start-up among the cold units would bring its neighbours with it. A symbol the order names that
a later build no longer has is skipped by the linker; one new to the build lands after the
ordered ones, where it would have been without an order.
"""
import re
import subprocess
import sys


def executed(paths, program):
    """Names (demangled, as callgrind writes them) of the functions in `program` that ran."""
    names = {}
    for path in paths:
        ob = None
        with open(path, errors='replace') as f:
            for line in f:
                if line.startswith('ob='):
                    ob = line[3:].strip()
                elif line.startswith('fn=') and ob and ob.endswith('/' + program):
                    names.setdefault(line[3:].strip(), None)
    return names


def symbols(binary, demangle):
    args = ['nm', '--defined-only', '--numeric-sort'] + (['-C'] if demangle else []) + [binary]
    rows = []
    for line in subprocess.run(args, capture_output=True, text=True, check=True).stdout.splitlines():
        parts = line.split(' ', 2)
        if len(parts) == 3:
            rows.append(parts)
    return rows


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    binary, units, outputs = sys.argv[1], sys.argv[2], sys.argv[3:]
    loaded = set(re.findall(r'QmlCacheGeneratedCode::(_qt_qml_\w+?_qml)::qmlData', open(units).read()))
    ran = executed(outputs, binary.rsplit('/', 1)[-1])
    mangled = symbols(binary, False)
    readable = symbols(binary, True)
    order = []
    seen = set()

    def add(name):
        if name not in seen:
            seen.add(name)
            order.append(name)

    # Code, in address order (the order of the build that was measured).
    for (_, kind, name), (_, _, text) in zip(mangled, readable):
        if kind in 'tTW' and text in ran:
            add(name)
    # The compiled units of the QML files that loaded, then the other constants and data; the
    # units of the files that did not load and the resources stay behind them.
    cold = []
    for (_, kind, name), (_, _, text) in zip(mangled, readable):
        unit = re.match(r'QmlCacheGeneratedCode::(_qt_qml_\w+?_qml)::(qmlData|aotBuiltFunctions)$',
                        text)
        if unit:
            (add if unit.group(1) in loaded else cold.append)(name)
    for (_, kind, name), (_, _, text) in zip(mangled, readable):
        if kind in 'rRdDV' and name not in cold and text != 'qt_resource_data':
            add(name)
    sys.stdout.write(''.join(name + '\n' for name in order))


if __name__ == '__main__':
    main()
