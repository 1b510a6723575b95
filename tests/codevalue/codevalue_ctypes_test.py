#!/usr/bin/env python3
"""An outside caller of libcodevalue.so.1 through ctypes: round trips, the
independent vectors, refusals, and the library's exported symbols.

Usage: codevalue_ctypes_test.py <path of libcodevalue.so.1> <vectors file>
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import unittest

LIBRARY = sys.argv[1]
VECTORS = sys.argv[2]
KEY = "0123456789abcdefghijkl"


def load_vectors():
    with open(VECTORS) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            key, word, plain, encrypted = line.rstrip("\n").split("\t")
            yield key, int(word), bytes.fromhex(plain), encrypted.encode()


class CodeValue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.key_file = os.path.join(cls.folder.name, "settings.key")
        with open(cls.key_file, "w") as f:
            f.write(KEY + "\n")
        os.chmod(cls.key_file, 0o600)
        os.environ["MOSARO_SETTINGS_KEY_FILE"] = cls.key_file
        cls.lib = ctypes.CDLL(LIBRARY)
        for name in ("EncodeValueString", "DecodeValueString"):
            fn = getattr(cls.lib, name)
            fn.restype = ctypes.c_char_p
            fn.argtypes = [ctypes.c_char_p]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def encode(self, value):
        return self.lib.EncodeValueString(value)

    def decode(self, value):
        return self.lib.DecodeValueString(value)

    def test_matches_the_independent_vectors(self):
        for key, word, plain, encrypted in load_vectors():
            if key != KEY or b"\0" in plain:
                continue
            self.assertEqual(self.decode(encrypted), plain)
            if word == 0:
                self.assertEqual(self.encode(plain), encrypted)

    def test_round_trips(self):
        for plain in [b"", b"8 bytes!", b"9 bytes!!", "caf\u00e9 \u00a3".encode("cp1252"), b"x" * 976]:
            encoded = self.encode(plain)
            self.assertTrue(encoded.startswith(b"JQEnc"), plain)
            self.assertEqual(self.decode(encoded), plain)
        self.assertEqual(self.encode(b""), b"JQEnckkukexnmorvedaaaaaaaaaaaaaaaaaaa")

    def test_what_does_not_decrypt_gives_the_empty_text(self):
        good = self.encode(b"password1")
        changed = good[:-3] + (b"b" if good[-3:-2] != b"b" else b"c") + good[-2:]
        other_key = b"JQEnckkukexnmorvedaaaaaaaaaaaaqbaaaaawieggz3r24x3xzvimwjb"
        for value in [b"JQEnc", changed, other_key, good + b"A", None]:
            self.assertEqual(self.decode(value), b"", value)
        self.assertEqual(self.decode(b"plain password"), b"plain password")

    def test_refusals_give_the_empty_text(self):
        self.assertEqual(self.encode(b"x" * 977), b"")
        self.assertEqual(self.encode(None), self.encode(b""))
        os.environ["MOSARO_SETTINGS_KEY_FILE"] = os.path.join(self.folder.name, "missing.key")
        try:
            self.assertEqual(self.encode(b"secret"), b"")
            self.assertEqual(self.decode(b"JQEnckkukexnmorvedaaaaaaaaaaaaqbaaaaawieggzf3zbaq1mnykf5b"), b"")
            self.assertEqual(self.decode(b"plain"), b"plain")
        finally:
            os.environ["MOSARO_SETTINGS_KEY_FILE"] = self.key_file

    def test_only_the_two_functions_are_exported(self):
        out = subprocess.run(["nm", "-D", "--defined-only", LIBRARY], check=True, capture_output=True,
                             text=True).stdout
        names = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
        self.assertEqual(names, ["CODEVALUE_1", "DecodeValueString@@CODEVALUE_1",
                                 "EncodeValueString@@CODEVALUE_1"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
