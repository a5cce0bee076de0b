#!/usr/bin/env python3
"""Writes a synthetic, valid firmware image of about the given size for the benchmarks.

Segment 0 holds program memory below 0x4000, the configuration word at 0x400E and the
eight data-EEPROM records at 0x4200 to 0x4270 (phase count 4, phases 9 5 6 10, resolution
18, delay 10, gear 1, speed code 9). Further 64 KiB segments, each opened by an extended
linear address record, hold program records over their whole range, so that every segment
also has 16-byte records at 0x4200 that look like data-EEPROM lines. CR LF line ends.
"""
import random
import sys


def record(address, rtype, data):
    body = bytes([len(data), address >> 8, address & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\r\n"


def eeprom_bytes():
    data = [0] * 64
    data[6], data[7], data[8], data[10] = 18, 1, 9, 10
    data[20:25] = [4, 9, 5, 6, 10]
    return data


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_image.py SIZE_BYTES OUTPUT")
    target, output = int(sys.argv[1]), sys.argv[2]
    rng = random.Random(42)
    size = 0
    with open(output, "w", newline="") as out:
        def emit(line):
            nonlocal size
            out.write(line)
            size += len(line)

        # Segment 0: program memory, configuration word, data EEPROM.
        for address in range(0, 0x4000, 16):
            if size >= target / 2 and address >= 0x100:
                break
            emit(record(address, 0, [rng.randrange(256) if i % 2 == 0 else rng.randrange(64)
                                     for i in range(16)]))
        emit(record(0x400E, 0, [0x72, 0x3F]))
        eeprom = eeprom_bytes()
        for d in range(8):
            words = []
            for b in eeprom[8 * d:8 * d + 8]:
                words += [b, 0]
            emit(record(0x4200 + 16 * d, 0, words))
        # Further segments until the size is reached; a pool of data rows keeps this fast.
        pool = [bytes(rng.randrange(256) for _ in range(16)) for _ in range(997)]
        pool = [(row.hex().upper(), sum(row)) for row in pool]
        segment, n = 1, 0
        while size < target - 13:
            emit(record(0, 4, [segment >> 8, segment & 0xFF]))
            for address in range(0, 0x10000, 16):
                if size >= target - 13:
                    break
                text, total = pool[n % len(pool)]
                n += 1
                checksum = (-(16 + (address >> 8) + (address & 0xFF) + total)) & 0xFF
                emit(":10%04X00%s%02X\r\n" % (address, text, checksum))
            segment += 1
        out.write(":00000001FF\r\n")


if __name__ == "__main__":
    main()
