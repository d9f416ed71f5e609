#!/usr/bin/env python3
"""Writes a made-up patch file in the Broadcom .hcd record format.

Each record is [opcode u16 little-endian][length u8][parameters]. The file
holds a few Write RAM records (0xFC4C: 32-bit address, then data) filled with
a fixed pattern, and ends with Launch RAM (0xFC4E, address FF FF FF FF). It is
sample data for the simulated controller, not firmware.

Usage: make_sample_hcd.py OUTPUT [--records N] [--size BYTES]
"""

import argparse
import struct

WRITE_RAM = 0xFC4C
LAUNCH_RAM = 0xFC4E


def record(opcode, parameters):
    return struct.pack("<HB", opcode, len(parameters)) + parameters


def sample_patch(records, size, base=0x00210000):
    out = bytearray()
    for index in range(records):
        data = bytes((index * 31 + i * 7 + 1) & 0xFF for i in range(size))
        out += record(WRITE_RAM, struct.pack("<I", base + index * size) + data)
    out += record(LAUNCH_RAM, b"\xff\xff\xff\xff")
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--records", type=int, default=8)
    parser.add_argument("--size", type=int, default=64, help="data bytes per Write RAM (<= 251)")
    args = parser.parse_args()
    if not 0 < args.size <= 251:
        parser.error("--size must be 1..251")
    with open(args.output, "wb") as out:
        out.write(sample_patch(args.records, args.size))


if __name__ == "__main__":
    main()
