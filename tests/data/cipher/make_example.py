#!/usr/bin/env python3
# Writes example.vwenc from the file layout in docs/engine.md, with Python's cryptography package
# (Debian: python3-cryptography) and nothing of the program, so that the program's decryption is
# checked against a file it did not make. Fixed salt and nonce: the output never changes.
import hashlib
import hmac
import struct
from pathlib import Path

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PASSPHRASE = "fixed passphrase \u00e9"
SALT = bytes(range(0x10, 0x20))
NONCE = bytes(range(0xA0, 0xAC))
ITERATIONS = 1000
PLAIN = b"An encrypted backup file made outside the program.\n" * 3

master = hashlib.pbkdf2_hmac("sha256", PASSPHRASE.encode("utf-8"), SALT, ITERATIONS, 32)
key = hmac.new(master, b"Vaultwyn backup file key", hashlib.sha256).digest()
check = hmac.new(master, b"Vaultwyn passphrase check", hashlib.sha256).digest()[:16]
header = (b"VWCRYPT\x01" + bytes([2, 1, 0, 0]) + struct.pack(">I", ITERATIONS) + SALT + NONCE
          + check + bytes(4))
assert len(header) == 64
sealed = AESGCM(key).encrypt(NONCE, PLAIN, header)  # the encrypted bytes, then the 16-byte tag
here = Path(__file__).resolve().parent
(here / "example.vwenc").write_bytes(header + sealed)
