// The data bytes of an image outside its data EEPROM, read as memory: address and value,
// whatever the layout of the records that hold them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "files/files.h"
#include "image/hex_lines.h"

namespace quendal {

// Bytes at consecutive addresses from `address`.
struct DataRun {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> bytes;
};

// The data records of an image in file order, one buffer of the file at a time: their bytes
// outside the data EEPROM, split where an offset wraps within its 64 KiB segment and at the
// data EEPROM's edges. Lines that are no record and records after the end-of-file record
// hold no data. The image is one that loaded (LoadImage): its address records are valid.
class ImageDataRuns {
 public:
  ImageDataRuns(FileChannels& files, const Text& imageName);
  ~ImageDataRuns();
  // The next run; false after the last. File errors are FatalError.
  bool Next(DataRun& run);

 private:
  class Decoder;
  FileDescriptor fd_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<HexLineStream> stream_;
};

}  // namespace quendal
