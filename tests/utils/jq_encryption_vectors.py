#!/usr/bin/env python3
"""Writes jqEncryptionVectors.txt: encrypted settings values computed here,
independently of the C++ code.

Blowfish is implemented below from the published algorithm; its P-array and
S-boxes are the fractional hex digits of pi, computed here with Machin's
formula. Blocks are read as two little-endian 32-bit halves. When the
python3 cryptography package is present, every block is cross-checked
against it as well (on byte-swapped halves, since it reads them big-endian).

Usage: jq_encryption_vectors.py [output-file]
"""
import struct
import sys

ALPHABET = "abcdefghijklmnopqrstuvwxyz012345"
MAGIC = b"JQEnc.V2"


def pi_hex_digits(count):
    """The first `count` hex digits of pi after the point."""
    guard = 16
    one = 1 << (4 * (count + guard))

    def arctan_inv(x):
        total, term, n, sign = 0, one // x, 1, 1
        x2 = x * x
        while term:
            total += sign * (term // n)
            term //= x2
            n += 2
            sign = -sign
        return total

    pi = 16 * arctan_inv(5) - 4 * arctan_inv(239)
    frac = pi - 3 * one
    digits = frac >> (4 * guard)
    return "%0*x" % (count, digits)


def pi_words(count):
    hexd = pi_hex_digits(count * 8)
    return [int(hexd[i * 8:(i + 1) * 8], 16) for i in range(count)]


_WORDS = pi_words(18 + 4 * 256)
P_INIT = _WORDS[:18]
S_INIT = [_WORDS[18 + 256 * i:18 + 256 * (i + 1)] for i in range(4)]
assert P_INIT[0] == 0x243F6A88 and P_INIT[17] == 0x8979FB1B
assert S_INIT[3][255] == 0x3AC372E6


class Blowfish:
    def __init__(self, key):
        self.p = list(P_INIT)
        self.s = [list(box) for box in S_INIT]
        pos = 0
        for i in range(18):
            word = 0
            for _ in range(4):
                word = (word << 8) | key[pos]
                pos = (pos + 1) % len(key)
            self.p[i] ^= word
        left = right = 0
        for i in range(0, 18, 2):
            left, right = self.encrypt_words(left, right)
            self.p[i], self.p[i + 1] = left, right
        for box in self.s:
            for i in range(0, 256, 2):
                left, right = self.encrypt_words(left, right)
                box[i], box[i + 1] = left, right

    def f(self, x):
        s = self.s
        h = (s[0][x >> 24] + s[1][(x >> 16) & 255]) & 0xFFFFFFFF
        return ((h ^ s[2][(x >> 8) & 255]) + s[3][x & 255]) & 0xFFFFFFFF

    def encrypt_words(self, left, right):
        for i in range(16):
            left ^= self.p[i]
            right ^= self.f(left)
            left, right = right, left
        left, right = right, left
        right ^= self.p[16]
        left ^= self.p[17]
        return left, right

    def encrypt_block_le(self, block):
        left, right = struct.unpack("<II", block)
        return struct.pack("<II", *self.encrypt_words(left, right))


def check_with_cryptography(key, plain, cipher):
    try:
        import warnings
        warnings.simplefilter("ignore")
        try:
            from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish as Algo
        except ImportError:
            from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish as Algo
        from cryptography.hazmat.primitives.ciphers import Cipher, modes
    except ImportError:
        return
    swap = lambda b: b[3::-1] + b[7:3:-1]
    enc = Cipher(Algo(key), modes.ECB()).encryptor()
    assert swap(enc.update(swap(plain)) + enc.finalize()) == cipher


def base32_encode(data):
    data = data + b"\0" * (-len(data) % 5)
    out = []
    for i in range(0, len(data), 5):
        number = int.from_bytes(data[i:i + 5], "little")
        out.extend(ALPHABET[(number >> (5 * k)) & 31] for k in range(8))
    text = "".join(out)
    stripped = text.rstrip("a")
    if len(text) - len(stripped) > 8:
        stripped = text[:len(text) - 8]
    return stripped


def encrypt_value(plain, key, random_word):
    bf = Blowfish(key)
    padded = plain + b"\0" * (-len(plain) % 8)
    checksum = 0
    for (word,) in struct.iter_unpack("<I", padded):
        checksum ^= word
    body = b""
    for i in range(0, len(padded), 8):
        block = bf.encrypt_block_le(padded[i:i + 8])
        check_with_cryptography(key, padded[i:i + 8], block)
        body += block
    header = MAGIC + struct.pack("<IIII", 0, random_word, len(plain), checksum)
    return "JQEnc" + base32_encode(header + body)


KEY = b"0123456789abcdefghijkl"
OTHER_KEY = b"lkjihgfedcba9876543210"

CASES = [
    (KEY, 0, b""),
    (KEY, 0, b"secret"),
    (KEY, 0, b"password1"),
    (KEY, 0, b"pw010843"),
    (KEY, 0, b"x"),
    (KEY, 0, b"seven77"),
    (KEY, 0, b"eight888"),
    (KEY, 0, b"sixteen-bytes-16"),
    (KEY, 0, "caf\u00e9 \u00a3 \u20ac".encode("cp1252")),
    (KEY, 0, bytes(range(1, 256))),
    (KEY, 0, bytes((i * 7 + 3) % 256 for i in range(976))),
    (KEY, 2147483646, b"secret"),
    (KEY, 123456789, b"password1"),
    (OTHER_KEY, 0, b"secret"),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else __file__.rsplit("/", 1)[0] + "/jqEncryptionVectors.txt"
    lines = ["# key<TAB>random word<TAB>plain bytes in hex<TAB>encrypted text",
             "# written by jq_encryption_vectors.py"]
    for key, word, plain in CASES:
        lines.append("\t".join([key.decode(), str(word), plain.hex(), encrypt_value(plain, key, word)]))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
