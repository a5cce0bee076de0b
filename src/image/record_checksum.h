// The checksum of a rebuilt data-EEPROM record.
#pragma once

#include "text/text.h"

namespace quendal {

// Two upper-case hexadecimal digits: the two's complement of the low byte of the sum of
// the 20 bytes after the ":" of the 41-character record text.
Text RecordChecksum(const Text& recordText);

}  // namespace quendal
