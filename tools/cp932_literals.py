#!/usr/bin/env python3
"""Rewrites a UTF-8 C++ source so that every non-ASCII character inside a string or character
literal becomes the \\xNN escapes of its Shift-JIS (code page 932) bytes. Compilers without a
code-page option for string literals (clang++) build the message catalogue from this copy; g++
converts the same literals itself with -fexec-charset=CP932, so both store the same bytes.

usage: cp932_literals.py SOURCE OUTPUT"""
import sys

HEX = set('0123456789abcdefABCDEF')


def convert(text):
    out = []
    i, n = 0, len(text)
    state = 'code'
    quote = ''
    pending_hex = False  # the last thing written was a \x escape
    while i < n:
        c = text[i]
        if state == 'code':
            if text.startswith('//', i):
                j = text.find('\n', i)
                j = n if j < 0 else j
                out.append(text[i:j])
                i = j
                continue
            if text.startswith('/*', i):
                j = text.find('*/', i + 2)
                j = n if j < 0 else j + 2
                out.append(text[i:j])
                i = j
                continue
            if c in '"\'':
                state, quote = 'literal', c
            out.append(c)
            i += 1
            continue
        # inside a literal
        if c == '\\':
            out.append(text[i:i + 2])
            pending_hex = text[i + 1:i + 2] in ('x', 'X')
            if pending_hex:
                j = i + 2
                while j < n and text[j] in HEX:
                    j += 1
                out.append(text[i + 2:j])
                i = j
            else:
                i += 2
            continue
        if c == quote:
            state = 'code'
            pending_hex = False
            out.append(c)
            i += 1
            continue
        if ord(c) < 0x80:
            if pending_hex and c in HEX:
                out.append('""')
            pending_hex = False
            out.append(c)
            i += 1
            continue
        for b in c.encode('cp932'):
            out.append('\\x%02X' % b)
        pending_hex = True
        i += 1
    return ''.join(out)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, encoding='utf-8') as f:
        text = f.read()
    with open(dst, 'w', encoding='utf-8') as f:
        f.write(convert(text))
    return 0


if __name__ == '__main__':
    sys.exit(main())
