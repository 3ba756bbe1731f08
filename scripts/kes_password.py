#!/usr/bin/env python3
"""Stored-password texts outside the program: encrypts or decrypts one password with a key and a
marker, the same scheme as the program and the engine. Written separately from the C++ code to
cross-check it; also handy for preparing files by hand.

Usage: kes_password.py encrypt|decrypt TEXT --key GUID --marker GUID
Tables come from src/model/BlowfishPi.inc (see gen_pi_tables.py).
"""
import argparse
import base64
import binascii
import os
import re
import struct
import sys

M32 = 0xFFFFFFFF


def load_tables():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "src", "model", "BlowfishPi.inc")) as f:
        text = f.read()
    tables = {}
    for name, body in re.findall(r"(kPi\w+)\[\d+\] = \{(.*?)\};", text, re.S):
        tables[name] = [int(x, 16) for x in re.findall(r"0x[0-9A-F]{8}", body)]
    return tables["kPiP"], [tables[f"kPiS{i}"] for i in range(4)]


PI_P, PI_S = load_tables()


def mix(a, b, c, d):
    a = (a + d) & M32; d = (d + a) & M32; a ^= a >> 7
    b = (b + a) & M32; a = (a + b) & M32; b ^= (b << 13) & M32
    c = (c + b) & M32; b = (b + c) & M32; c ^= c >> 17
    d = (d + c) & M32; c = (c + d) & M32; d ^= (d << 9) & M32
    a = (a + d) & M32; d = (d + a) & M32; a ^= a >> 3
    b = (b + a) & M32; a = (a + b) & M32; b ^= (b << 7) & M32
    c = (c + b) & M32; b = (b + c) & M32; c ^= d >> 15
    d = (d + c) & M32; c = (c + d) & M32; d ^= (d << 11) & M32
    return a, b, c, d


def mixing_subkeys(key16):
    k = struct.unpack("<4I", key16)
    out = []
    for t in (0x55555555, 0xAAAAAAAA, 0x33333333, 0xCCCCCCCC):
        a, b, c, d, e, f, g, h = k[0], t, k[1], t, k[2], t, k[3], t
        for _ in range(8):
            a ^= (b << 11) & M32; d = (d + a) & M32; b = (b + c) & M32
            b ^= c >> 2; e = (e + b) & M32; c = (c + d) & M32
            c ^= (d << 8) & M32; f = (f + c) & M32; d = (d + e) & M32
            d ^= e >> 16; g = (g + d) & M32; e = (e + f) & M32
            e ^= (f << 10) & M32; h = (h + e) & M32; f = (f + g) & M32
            f ^= g >> 4; a = (a + f) & M32; g = (g + h) & M32
            g ^= (h << 8) & M32; b = (b + g) & M32; h = (h + a) & M32
            h ^= a >> 9; c = (c + h) & M32; a = (a + b) & M32
        out += [a, b, c, d, e, f, g, h]
    return out


def mixing_encrypt(sub, block):
    x0, x1, x2, x3 = struct.unpack("<4I", block)
    right, left = [x0, x1], [x2, x3]
    for r in range(8):
        a, b, c, d = mix(right[0], sub[2 * r], right[1], sub[2 * r + 1])
        a, b, c, d = mix(c, d, a, b)
        w = [left[0] ^ a ^ b, left[1] ^ c ^ d]
        left, right = right, w
    return struct.pack("<4I", left[0], left[1], right[0], right[1])


def digest(data):
    words = PI_P + PI_S[0]
    d = bytearray(struct.pack(">64I", *words[:64]))
    k = bytearray(struct.pack("<4I", *[0x55555555] * 4))
    state = {"i": 0, "k": 0}

    def feed(x):
        d[state["i"]] ^= x
        state["i"] = (state["i"] + 1) % 256
        k[state["k"]] ^= x
        state["k"] += 1
        if state["k"] == 8:
            k0, k1, k2, k3 = struct.unpack("<4I", k)
            a, b, c, dd = k3, k2, k1, k0
            for _ in range(4):
                a, b, c, dd = mix(a, b, c, dd)
            k[:] = struct.pack("<4I", a, b, c, dd)
            state["k"] = 0

    for x in data:
        feed(x)
    for x in bytes([1, 0, 0, 0, 0, 0, 0, 0])[:8 - state["k"]]:
        feed(x)
    sub = mixing_subkeys(bytes(k))
    for b in range(16):
        d[16 * b:16 * b + 16] = mixing_encrypt(sub, bytes(d[16 * b:16 * b + 16]))
    return bytes(d[:16])


class Cipher:
    def __init__(self, key16):
        self.p = list(PI_P)
        self.s = [list(s) for s in PI_S]
        for j in range(18):
            w = 0
            for n in range(4):
                w = (w << 8) | key16[(4 * j + n) % 16]
            self.p[j] ^= w
        l = r = 0
        for j in range(0, 18, 2):
            l, r = self.t(l, r)
            self.p[j], self.p[j + 1] = l, r
        for s in self.s:
            for j in range(0, 256, 2):
                l, r = self.t(l, r)
                s[j], s[j + 1] = l, r

    def f(self, x):
        s = self.s
        return ((((s[0][x >> 24] + s[1][(x >> 16) & 255]) & M32) ^ s[2][(x >> 8) & 255]) + s[3][x & 255]) & M32

    def t(self, l, r):
        fl, fr = self.f(l), self.f(r)
        l ^= self.p[0]
        for j in range(1, 16, 2):
            r ^= self.p[j] ^ fl
            l ^= self.p[j + 1] ^ fr
        return l, r ^ self.p[17]

    def inv(self, l, r):
        fl, fr = self.f(l), self.f(r)
        r ^= self.p[17]
        for j in range(16, 1, -2):
            l ^= self.p[j] ^ fr
            r ^= self.p[j - 1] ^ fl
        return l ^ self.p[0], r


def cipher_for(key):
    return Cipher(digest(key.encode("utf-16-le")))


def encrypt(plain, key, marker):
    c = cipher_for(key)
    data = (marker + plain).encode("utf-16-le", "surrogatepass")
    n = len(data)
    data += bytes(7 - n % 8) + bytes([n % 8])
    out = bytearray()
    for b in range(0, len(data), 8):
        out += struct.pack("<2I", *c.t(*struct.unpack("<2I", data[b:b + 8])))
    return base64.b64encode(bytes(out)).decode("ascii")


def decrypt(text, key, marker):
    if len(text) % 4:
        return None
    try:
        data = base64.b64decode(text, validate=True)
    except binascii.Error:
        return None
    if len(data) < 8 or len(data) % 8:
        return None
    c = cipher_for(key)
    out = bytearray()
    for b in range(0, len(data), 8):
        out += struct.pack("<2I", *c.inv(*struct.unpack("<2I", data[b:b + 8])))
    count = out[-1]
    if count > 8:
        return None
    out = out[:len(out) - 8 + count]
    plain = bytes(out[:len(out) // 2 * 2]).decode("utf-16-le", "surrogatepass")
    return plain[len(marker):] if plain.startswith(marker) else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("action", choices=["encrypt", "decrypt"])
    ap.add_argument("text")
    ap.add_argument("--key", required=True)
    ap.add_argument("--marker", required=True)
    a = ap.parse_args()
    if a.action == "encrypt":
        print(encrypt(a.text, a.key, a.marker))
    else:
        result = decrypt(a.text, a.key, a.marker)
        if result is None:
            sys.exit("decryption failed")
        print(result)


if __name__ == "__main__":
    main()
