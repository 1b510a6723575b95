#!/usr/bin/env python3
"""Writes corpus/hand-built.asf: a small file holding what ffmpeg never writes
(Extended Stream Properties with names, payload extensions and an embedded
Stream Properties object, JFIF, command and unknown stream types, every
descriptor type, Padding and Error Correction header objects, compressed
payloads, explicit packet length and sequence fields, opaque error correction
data), so that the fuzzer starts from them."""
import os
import struct
import uuid

def guid(text):
    return uuid.UUID(text).bytes_le

HEADER = guid("75B22630-668E-11CF-A6D9-00AA0062CE6C")
DATA = guid("75B22636-668E-11CF-A6D9-00AA0062CE6C")
SIMPLE_INDEX = guid("33000890-E5B1-11CF-89F4-00A0C90349CB")
FILE_PROPERTIES = guid("8CABDCA1-A947-11CF-8EE4-00C00C205365")
STREAM_PROPERTIES = guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365")
HEADER_EXTENSION = guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365")
CODEC_LIST = guid("86D15240-311D-11D0-A3A4-00A0C90348F6")
CONTENT_DESCRIPTION = guid("75B22633-668E-11CF-A6D9-00AA0062CE6C")
EXTENDED_CONTENT = guid("D2D0A440-E307-11D2-97F0-00A0C95EA850")
ERROR_CORRECTION = guid("75B22635-668E-11CF-A6D9-00AA0062CE6C")
PADDING = guid("1806D474-CADF-4509-A4BA-9AABCB96AAE8")
EXTENDED_STREAM = guid("14E6A5CB-C672-4332-8399-A96952065B5A")
METADATA = guid("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA")
VIDEO = guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B")
JFIF = guid("B61BE100-5B4E-11CF-A8FD-00805F5C442B")
COMMAND = guid("59DACFC0-59E6-11D0-A3AC-00A0C90348F6")
BINARY = guid("3AFB65E2-47EF-40F2-AC2C-70A90D71D343")
NO_EC = guid("20FB5700-5B55-11CF-A8FD-00805F5C442B")
RESERVED1 = guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365")
EXTENSION_ID = guid("399595EC-8667-4E2D-8FDB-98814CE76C1E")
PACKET = 100

def obj(g, content):
    return g + struct.pack("<Q", 24 + len(content)) + content

def wide(text):
    return text.encode("utf-16-le") + b"\0\0"

def stream_properties(kind, data, flags):
    return obj(STREAM_PROPERTIES, kind + NO_EC + struct.pack("<QIIHI", 0, len(data), 0, flags, 0) + data)

video = struct.pack("<IIBH", 160, 120, 2, 4) + b"\x11\x22\x33\x44"
names = [(0, "Main"), (1, "Alt")]
esp = struct.pack("<QQIIIIIIIIHHQHH", 0, 30000, 64000, 3000, 3000, 64000, 3000, 3000, 6000, 2, 3, 0, 666667,
                  len(names), 1)
for index, name in names:
    esp += struct.pack("<HH", index, len(wide(name))) + wide(name)
esp += EXTENSION_ID + struct.pack("<HI", 0xFFFF, 3) + b"\1\2\3"
esp += stream_properties(JFIF, struct.pack("<III", 64, 48, 0), 3)
extension = obj(EXTENDED_STREAM, esp) + obj(METADATA, struct.pack("<H", 0))

def descriptor(name, kind, value):
    return struct.pack("<H", len(wide(name))) + wide(name) + struct.pack("<HH", kind, len(value)) + value

descriptors = [descriptor("Title", 0, wide("Hand")), descriptor("Bytes", 1, b"\1\2"),
               descriptor("Bool", 2, struct.pack("<I", 1)), descriptor("DWord", 3, struct.pack("<I", 9)),
               descriptor("QWord", 4, struct.pack("<Q", 1 << 40)), descriptor("Word", 5, struct.pack("<H", 5))]

children = [
    obj(FILE_PROPERTIES, b"\1" * 16 + struct.pack("<QQQQQQIIII", 0, 0, 4, 30000000, 30000000, 0, 3, PACKET, PACKET,
                                                 128000)),
    obj(HEADER_EXTENSION, RESERVED1 + struct.pack("<HI", 6, len(extension)) + extension),
    obj(CONTENT_DESCRIPTION, struct.pack("<HHHHH", len(wide("Hand")), 0, 2, 0, 0) + wide("Hand") + wide("")),
    obj(EXTENDED_CONTENT, struct.pack("<H", len(descriptors)) + b"".join(descriptors)),
    stream_properties(VIDEO, video, 1),
    stream_properties(BINARY, b"\xCA\xFE\xBA\xBE", 2),
    stream_properties(COMMAND, b"", 0x8004),
    obj(PADDING, bytes(40)),
    obj(ERROR_CORRECTION, guid("541D0F50-5B4B-11CF-A8FD-00805F5C442B") + struct.pack("<I", 4) + b"\x0A\0\0\0"),
    obj(CODEC_LIST, bytes(20)),
]
header = obj(HEADER, struct.pack("<IBB", len(children), 1, 2) + b"".join(children))

def payload_header(stream, key, offset, time):
    return struct.pack("<BBIBII", stream | (0x80 if key else 0), 1, offset, 8, 5000, time)

def compressed_header(stream, time, delta):
    return struct.pack("<BBIBB", stream, 1, time, 1, delta)

def pad(packet):
    return (packet + bytes(PACKET))[:PACKET]

packets = []
# A single payload and an 8-bit padding length of 10.
p = b"\x82\0\0" + bytes([0x08, 0x5D, 10]) + struct.pack("<IH", 1000, 40)
p += payload_header(1, True, 0, 1000)
packets.append(pad(p + bytes(PACKET - len(p) - 10)))
# Multiple payloads with a 16-bit packet length and an 8-bit sequence: a
# compressed one of three sub-payloads, then the key frame going on.
p = b"\x82\0\0" + bytes([0x01 | 1 << 1 | 2 << 5, 0x5D]) + struct.pack("<HB", PACKET, 7) + struct.pack("<IH", 1040, 40)
p += bytes([0x80 | 2])
subs = b"\3aaa\3bbb\3ccc"
p += compressed_header(2, 1040, 20) + struct.pack("<H", len(subs)) + subs
p += payload_header(1, True, 63, 1000) + struct.pack("<H", 20) + bytes(20)
packets.append(pad(p))
# Opaque error correction data.
packets.append(pad(b"\x92\x21\x07"))
# Multiple payloads stopping short, without padding.
p = b"\x82\0\0" + bytes([0x01, 0x5D]) + struct.pack("<IH", 2000, 40) + bytes([0x80 | 1])
p += payload_header(1, True, 0, 2000) + struct.pack("<H", 10) + bytes(10)
packets.append(pad(p))
data = obj(DATA, b"\1" * 16 + struct.pack("<QH", len(packets), 0x101) + b"".join(packets))

index = obj(SIMPLE_INDEX, b"\1" * 16 + struct.pack("<QII", 10000000, 2, 3) + struct.pack("<IHIHIH", 0, 2, 0, 2, 3, 1))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "hand-built.asf")
with open(out, "wb") as f:
    f.write(header + data + index)
