/*
 * Streams an image's data bytes outside the data EEPROM as runs of consecutive addresses. Next
 * pulls buffers through the line stream, which calls the decoder for each line; the decoder tracks
 * the address base and queues runs, and Next takes them from the front in file order.
 */
#include "image/image_data.h"

#include "image/hex_record.h"
#include "image/image_reader.h"

namespace quendal {

class ImageDataRuns::Decoder : public HexLineVisitor {
 public:
  std::optional<std::string_view> Line(const HexLine& line) override {
    if (ended_) return std::nullopt;
    const auto record = ParseRecord(line.text);
    if (!record) return std::nullopt;
    const RecordHeader& h = record->header;
    if (h.type == 1) {
      ended_ = true;
    } else if ((h.type == 2 || h.type == 4) && h.count == 2) {
      const std::uint64_t value =
          static_cast<std::uint64_t>(record->data[0]) << 8 | record->data[1];
      base_ = h.type == 2 ? value << 4 : value << 16;
    } else if (h.type == 0) {
      for (int j = 0; j < h.count; ++j) {
        const std::uint64_t address = DataAddress(base_, h.offset, j);
        if (address >= RegionStart && address < RegionEnd) continue;
        // A new line number also starts a run, so records that adjoin in memory are not joined.
        if (runs.empty() || runs.back().address + runs.back().bytes.size() != address ||
            open_ != line.number)
          runs.push_back({address, {}});
        runs.back().bytes.push_back(record->data[j]);
        open_ = line.number;
      }
    }
    return std::nullopt;
  }

  std::deque<DataRun> runs;

 private:
  bool ended_ = false;
  std::uint64_t base_ = 0;
  std::uint64_t open_ = 0;  // the line the last run came from
};

ImageDataRuns::ImageDataRuns(FileChannels& files, const Text& imageName)
    : fd_(OpenImage(files, imageName)),
      decoder_(std::make_unique<Decoder>()),
      stream_(std::make_unique<HexLineStream>(fd_.Get(), *decoder_)) {}

// Defined here because destroying decoder_ needs the complete Decoder type.
ImageDataRuns::~ImageDataRuns() = default;

bool ImageDataRuns::Next(DataRun& run) {
  // One buffer may yield no run or many. The queue is checked again after the stream ends, since
  // its last call may still have handed over lines.
  while (decoder_->runs.empty())
    if (!stream_->Next() && decoder_->runs.empty()) return false;
  run = std::move(decoder_->runs.front());
  decoder_->runs.pop_front();
  return true;
}

}  // namespace quendal
