#!/usr/bin/python3
"""Images of the sample's memory in the layouts other tools write, and the decoding of an
image by python intelhex, the oracle of the layout tests.

Usage: layouts.py make SAMPLE DIR     writes DIR/NAME.hex for every layout
       layouts.py decode FILE         prints {"memory": {"ADDRESS": BYTE, ...}} as JSON, or
                                      {"refused": "why"} when intelhex refuses the file
       layouts.py prepare SAMPLE DIR  make, and the decoding of each DIR/NAME.hex in
                                      DIR/NAME.json, for tests that cannot run the tools
                                      themselves; DIR/status says "made", or which tool is
                                      missing

Every image is made by intelhex or srec_cat from the sample; some are then reordered or
given other line ends, which neither tool writes.
"""
import io
import json
import os
import shutil
import subprocess
import sys

try:
    from intelhex import IntelHex
except ImportError:
    IntelHex = None

REGION = range(0x4200, 0x4280)


def hex_text(ih, byte_count=16, start=True):
    out = io.StringIO()
    ih.write_hex_file(out, write_start_addr=start, byte_count=byte_count)
    return out.getvalue()


def lines_of(text):
    return [line for line in text.split("\n") if line]


def joined(lines, end="\r\n"):
    return "".join(line + end for line in lines)


def srec(sample):
    return subprocess.run(["srec_cat", sample, "-intel", "-o", "-", "-intel"],
                          check=True, capture_output=True, text=True).stdout


def make(sample, directory):
    base = IntelHex(sample)
    images = {}

    def ih_copy():
        copy = IntelHex()
        copy.merge(base)
        return copy

    for n in (8, 16, 32, 64, 255):
        images[f"length-{n}"] = joined(lines_of(hex_text(base, n)))
    # srec_cat's default: 32-byte records; with 16-bit addressing only.
    images["srec-default"] = srec(sample).replace("\n", "\r\n")
    # Data from 0x41FB on without a gap: records start unaligned and straddle both edges.
    straddle = ih_copy()
    for a in list(range(0x41FB, 0x4200)) + list(range(0x4280, 0x4287)):
        straddle[a] = 0xA5
    images["unaligned-straddling"] = joined(lines_of(hex_text(straddle, 16)))
    images["unaligned-19"] = joined(lines_of(hex_text(straddle, 19)))
    # Other orders: the records reversed; the region before the program.
    rows = lines_of(hex_text(base, 16))
    images["reversed"] = joined(list(reversed(rows[:-1])) + rows[-1:])
    region = [r for r in rows if r.startswith(":1042")]
    others = [r for r in rows if not r.startswith(":1042")]
    images["region-first"] = joined(region + others)
    # Extended segment addressing (type 02) and extended linear addressing (type 04).
    # The program moved to 0x10000, under segment 0x1000, after the region under segment 0.
    images["segment-02"] = subprocess.run(
        ["srec_cat", sample, "-intel", "-crop", "0", "0x4000", "-offset", "0x10000", sample,
         "-intel", "-crop", "0x4000", "0x10000", "-o", "-", "-intel", "-address-length=3"],
        check=True, capture_output=True, text=True).stdout.replace("\n", "\r\n")
    shifted = IntelHex()
    for a in base.addresses():
        shifted[a + 0x10000 if a < 0x4000 else a] = base[a]
    images["linear-04"] = joined(lines_of(hex_text(shifted, 16)))
    # Start addresses (types 03 and 05).
    start03 = ih_copy()
    start03.start_addr = {"CS": 0, "IP": 0x0005}
    images["start-03"] = joined(lines_of(hex_text(start03, 16)))
    start05 = ih_copy()
    start05.start_addr = {"EIP": 0x0005}
    images["start-05"] = joined(lines_of(hex_text(start05, 16)))
    # A decoy region at 0x14200 with other values.
    decoy = ih_copy()
    for a in REGION:
        decoy[a + 0x10000] = 0x33
    images["decoy-14200"] = joined(lines_of(hex_text(decoy, 16)))
    # A read-back: every high byte FF, 32-byte records.
    readback = ih_copy()
    for a in REGION:
        if a % 2:
            readback[a] = 0xFF
    images["readback-ff"] = joined(lines_of(hex_text(readback, 32)))
    # Only the bytes from the first to the last parameter (slots 6 to 28).
    partial = IntelHex()
    for a in base.addresses():
        if a not in REGION or 0x420C <= a <= 0x4239:
            partial[a] = base[a]
    images["partial-region"] = joined(lines_of(hex_text(partial, 16)))
    # The delay (slot 10) missing.
    gap = IntelHex()
    for a in base.addresses():
        if a not in (0x4214, 0x4215):
            gap[a] = base[a]
    images["parameter-missing"] = joined(lines_of(hex_text(gap, 16)))
    # No data EEPROM at all.
    none = IntelHex()
    for a in base.addresses():
        if a not in REGION:
            none[a] = base[a]
    images["no-region"] = joined(lines_of(hex_text(none, 16)))
    # The region's records appended again (a merged file).
    twice = rows[:-1] + region + rows[-1:]
    images["region-twice"] = joined(twice)
    # Line ends and letter case.
    images["line-ends-lf"] = joined(rows, "\n")
    images["line-ends-cr"] = joined(rows, "\r")
    ends = ["\r\n", "\n", "\r"]
    images["line-ends-mixed"] = "".join(r + ends[i % 3] for i, r in enumerate(rows))
    images["lower-case"] = joined(rows).lower()
    os.makedirs(directory, exist_ok=True)
    for name, text in images.items():
        with open(os.path.join(directory, name + ".hex"), "w", newline="") as f:
            f.write(text)


def decoded(path):
    try:
        ih = IntelHex()
        # intelhex reads text lines; CR alone is turned into line ends first.
        with open(path, newline="") as f:
            text = f.read().replace("\r\n", "\n").replace("\r", "\n")
        ih.loadhex(io.StringIO(text))
    except Exception as e:  # the oracle refuses it
        return json.dumps({"refused": f"{type(e).__name__}: {e}"})
    return json.dumps({"memory": {str(a): ih[a] for a in ih.addresses()}})


def prepare(sample, directory):
    os.makedirs(directory, exist_ok=True)
    missing = [tool for tool, found in (("python3-intelhex", IntelHex is not None),
                                        ("srecord", shutil.which("srec_cat") is not None))
               if not found]
    if not missing:
        make(sample, directory)
        for name in sorted(os.listdir(directory)):
            if name.endswith(".hex"):
                with open(os.path.join(directory, name[:-4] + ".json"), "w") as f:
                    f.write(decoded(os.path.join(directory, name)))
    with open(os.path.join(directory, "status"), "w") as f:
        f.write(f"{' and '.join(missing)} not installed\n" if missing else "made\n")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "prepare":
        prepare(sys.argv[2], sys.argv[3])
    else:
        print(decoded(sys.argv[2]))
