#!/usr/bin/env python3
"""Writes the firmware images of the project: the sample data/QUEN-DAL.HEX, and synthetic
images of a given size for the benchmarks and the crash test.

The sample is a small made-up PIC program (reset and interrupt vectors, a port set-up, a
running light with a delay loop), its configuration word at word address 0x2007 (byte
address 0x400E), the eight data-EEPROM records at byte address 0x4200 to 0x4270 and the
end-of-file record, every line ended by CR LF.

Data-EEPROM bytes: phase count 4 (byte 20), phases 9, 5, 6, 10 (bytes 21 to 24),
resolution 18 tenths of a degree (byte 6), gear ratio 1 (byte 7), speed code 9 (byte 8),
delay 10 ms (byte 10); bytes 0 and 1 hold a layout mark no part of the tool interprets.

A synthetic image of about SIZE bytes holds the same program, configuration word and
data EEPROM, with program records of random words after the program until half the size;
further 64 KiB segments, each opened by an extended linear address record, hold program
records over their whole range, so that every segment also has 16-byte records at 0x4200
that look like data-EEPROM lines. The same SIZE always gives the same bytes.

Usage: make_image.py [OUTPUT]            the sample (default data/QUEN-DAL.HEX beside tools/)
       make_image.py --check [FILE]      exit 1 when FILE differs from the sample
       make_image.py --size SIZE OUTPUT  a synthetic image of about SIZE bytes
"""
import os
import random
import sys

# 14-bit program words from word address 0.
PROGRAM = [
    0x018A,  # clrf PCLATH
    0x2805,  # goto 5
    0x0000,  # nop
    0x0000,  # nop
    0x0009,  # retfie (interrupt vector)
    0x1683,  # bsf STATUS,RP0
    0x3000,  # movlw 0
    0x0086,  # movwf TRISB: port B all outputs
    0x1283,  # bcf STATUS,RP0
    0x0186,  # clrf PORTB
    0x3001,  # movlw 1
    0x0086,  # movwf PORTB
    0x2010,  # call 0x10: delay
    0x0D86,  # rlf PORTB,F
    0x280C,  # goto 12
    0x0000,  # nop
    0x30FF,  # movlw 0xFF (delay)
    0x00A0,  # movwf 0x20
    0x0BA0,  # decfsz 0x20,F
    0x2812,  # goto 18
    0x0008,  # return
]
CONFIGURATION_WORD = 0x3F72

EEPROM = [0] * 64
EEPROM[0], EEPROM[1] = 0x5A, 0x01
EEPROM[6], EEPROM[7], EEPROM[8], EEPROM[10] = 18, 1, 9, 10
EEPROM[20:25] = [4, 9, 5, 6, 10]


def record(address, rtype, data):
    body = bytes([len(data), address >> 8, address & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\r\n"


def words_to_bytes(words):
    data = []
    for w in words:
        data += [w & 0xFF, w >> 8]  # low byte first
    return data


def program_lines():
    program = words_to_bytes(PROGRAM)
    return [record(offset, 0, program[offset:offset + 16]) for offset in range(0, len(program), 16)]


def configuration_and_eeprom_lines():
    lines = [record(0x2007 * 2, 0, words_to_bytes([CONFIGURATION_WORD]))]
    for d in range(8):
        lines.append(record(0x4200 + 16 * d, 0, words_to_bytes(EEPROM[8 * d:8 * d + 8])))
    return lines


END_OF_FILE = record(0, 1, [])


def image():
    lines = program_lines() + configuration_and_eeprom_lines() + [END_OF_FILE]
    return "".join(lines).encode("ascii")


def write_synthetic(target, output):
    rng = random.Random(42)
    size = 0
    with open(output, "w", newline="") as out:
        def emit(line):
            nonlocal size
            out.write(line)
            size += len(line)

        # Segment 0: the program, random 14-bit words after it, configuration, data EEPROM.
        for line in program_lines():
            emit(line)
        start = (len(PROGRAM) * 2 + 15) // 16 * 16
        for address in range(start, 0x4000, 16):
            if size >= target / 2:
                break
            emit(record(address, 0, words_to_bytes([rng.randrange(0x4000) for _ in range(8)])))
        for line in configuration_and_eeprom_lines():
            emit(line)
        # Further segments until the size is reached; a pool of data rows keeps this fast.
        pool = [bytes(rng.randrange(256) for _ in range(16)) for _ in range(997)]
        pool = [(row.hex().upper(), sum(row)) for row in pool]
        segment, n = 1, 0
        while size < target - len(END_OF_FILE):
            emit(record(0, 4, [segment >> 8, segment & 0xFF]))
            for address in range(0, 0x10000, 16):
                if size >= target - len(END_OF_FILE):
                    break
                text, total = pool[n % len(pool)]
                n += 1
                checksum = (-(16 + (address >> 8) + (address & 0xFF) + total)) & 0xFF
                emit(":10%04X00%s%02X\r\n" % (address, text, checksum))
            segment += 1
        out.write(END_OF_FILE)


def main():
    args = sys.argv[1:]
    if args and args[0] == "--size":
        if len(args) != 3:
            sys.exit("usage: make_image.py --size SIZE OUTPUT")
        write_synthetic(int(args[1]), args[2])
        return
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                           "QUEN-DAL.HEX")
    path = args[0] if args else default
    if check:
        with open(path, "rb") as f:
            if f.read() != image():
                sys.exit(f"{path} differs from the generated sample image")
        return
    with open(path, "wb") as f:
        f.write(image())


if __name__ == "__main__":
    main()
