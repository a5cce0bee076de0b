/*
 * Reads an Intel HEX image in one pass and gathers its data-EEPROM bytes, the lines that hold them
 * and facts about the rest. LoadImage opens the file, has ReadHexLines hand the lines in file
 * order to an ImageDecoder, and calls Finish once the last one is in. The order matters because an
 * address record sets the base for the records after it. Content that makes the EEPROM bytes
 * doubtful ends the load with a Refused ImageError, while other oddities are only counted in the
 * image's facts.
 */
#include "image/image_reader.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>

#include "image/hex_record.h"
#include "params/parameters.h"

namespace quendal {

namespace {

// Callers count on this not returning: they use a record right after the test that refuses a
// missing one, and OpenImage ends with it.
[[noreturn]] void Refuse(const Text& imageName, const Text& why) {
  throw ImageError(ImageError::Kind::Refused, imageName + ": " + why);
}

std::string LineText(std::uint64_t number) {
  return "line " + std::to_string(number);
}

// Separate runs of data outside the data EEPROM followed to find bytes set twice; an
// image with more stops being checked.
constexpr std::size_t MaxDataRuns = 65536;

// Decodes every line of the image in file order and gathers its data-EEPROM bytes.
class ImageDecoder : public HexLineVisitor {
 public:
  // The name and the image are held by reference, so both must outlive the decoder.
  ImageDecoder(const Text& imageName, LoadedImage& image, bool detailed)
      : name_(imageName), image_(image), detailed_(detailed) {
    image_.facts.overlapsChecked = detailed;
  }

  // Returns nothing for every line, so no line is replaced. The header alone decides the path; the
  // full record is decoded only where its bytes or checksum are needed.
  std::optional<std::string_view> Line(const HexLine& line) override {
    ImageFacts& facts = image_.facts;
    // The line after a data-EEPROM line marks where that line ended. A later data-EEPROM line
    // moves the mark on, so the last one stands at the end.
    if (lastWasRegion_) {
      afterRegion_ = line.rawStart;
      lastWasRegion_ = false;
    }
    // Taken before this line is decoded, so the end-of-file record itself does not count as a line
    // after the end.
    const bool afterEnd = facts.endOfFileLine != 0;
    if (afterEnd) ++facts.linesAfterEnd;
    const auto header = ParseRecordHeader(line.text);
    if (!header) return PassedOver(line);
    // Eleven characters frame the data: 16 data bytes need 11 + 32 = 43. The length is compared,
    // not the size of text, which is cut short for overlong lines.
    const bool fits = line.length == 11 + 2 * static_cast<std::uint64_t>(header->count);
    switch (header->type) {
      case 0: {
        // Tested before the length, so that a damaged record aimed at the data EEPROM is refused
        // and not just passed over.
        if (TouchesRegion(base_, header->offset, header->count)) {
          RegionRecord(line, *header, fits, afterEnd);
          return std::nullopt;
        }
        if (!fits) return PassedOver(line);
        NoteData(line, *header, afterEnd);
        return std::nullopt;
      }
      case 2:
      case 4: {
        const auto record = fits ? ParseRecord(line.text) : std::nullopt;
        if (!record || header->count != 2 || !record->checksumRight)
          // Every later address would be in doubt.
          Refuse(name_, LineText(line.number) + ": unusable address record (" +
                            std::string(!record              ? "not a record"
                                        : header->count != 2 ? "count not 2"
                                                             : "wrong checksum") +
                            ")");
        ++facts.recordsByType[header->type];
        const std::uint64_t value =
            static_cast<std::uint64_t>(record->data[0]) << 8 | record->data[1];
        // Type 2 gives a paragraph, type 4 the upper 16 bits: 0x1000 in type 2 and 0x0001 in type
        // 4 both make the base 0x10000.
        base_ = header->type == 2 ? value << 4 : value << 16;
        return std::nullopt;
      }
      default: {
        const auto record = fits ? ParseRecord(line.text) : std::nullopt;
        if (!record) return PassedOver(line);
        if (header->type > 5) {
          ++facts.otherTypeRecords;
        } else {
          ++facts.recordsByType[header->type];
          // The first end-of-file record counts; a later one is just another line after the end.
          if (header->type == 1 && facts.endOfFileLine == 0) facts.endOfFileLine = line.number;
        }
        NoteChecksum(*record, line.number);
        return std::nullopt;
      }
    }
  }

  // Where the line after the last one with data-EEPROM bytes begins.
  std::uint64_t AfterRegion(const HexLinesResult& lines) const {
    // When the data-EEPROM line was the last, no line followed to set the mark, and the end of the
    // input takes its place.
    return lastWasRegion_ ? lines.size : afterRegion_;
  }

  void Finish(const HexLinesResult& lines) {
    ImageFacts& facts = image_.facts;
    facts.lines = lines.lines;
    facts.crLf = lines.crLf;
    facts.cr = lines.cr;
    facts.lf = lines.lf;
    facts.unended = lines.unended;
    facts.nulBytes = lines.nulBytes;
    // The refusal names the range where data was found, which helps to tell an image for other
    // addresses from an empty one.
    if (image_.regionLines.empty()) {
      std::string where = "no data at all";
      if (facts.anyData)
        where =
            "data at " + AddressText(facts.lowestAddress) + "-" + AddressText(facts.highestAddress);
      Refuse(name_, "no data EEPROM at 0x4200-0x427F (" + where + ")");
    }
    std::vector<int> missing;
    // Only the low byte of a slot, at the even position, is required, and only for slots the
    // parameter table uses.
    for (int k = 0; k < RegionSlots; ++k)
      if (IsParameterSlot(k) && !present_[2 * k]) missing.push_back(k);
    if (!missing.empty()) {
      std::string slots, addresses;
      // Neighbouring slots are joined: missing 3, 4 and 9 give "3-4, 9" and "0x4206-0x4208,
      // 0x4212".
      for (std::size_t i = 0; i < missing.size();) {
        std::size_t j = i;
        while (j + 1 < missing.size() && missing[j + 1] == missing[j] + 1) ++j;
        const std::string sep = slots.empty() ? "" : ", ";
        slots += sep + std::to_string(missing[i]);
        addresses += sep + AddressText(RegionStart + 2 * missing[i]);
        if (j > i) {
          slots += "-" + std::to_string(missing[j]);
          addresses += "-" + AddressText(RegionStart + 2 * missing[j]);
        }
        i = j + 1;
      }
      Refuse(name_, std::string(missing.size() == 1 ? "parameter slot " : "parameter slots ") +
                        slots + " missing (" + addresses + ")");
    }
    const auto& region = image_.regionLines;
    bool standard = region.size() >= 4 && region.size() <= 8;
    for (std::size_t i = 0; standard && i < region.size(); ++i) {
      const RegionLine& r = region[i];
      standard = r.base == 0 && r.text.size() == EepromRecordLength &&
                 r.text.starts_with(EepromRecordPrefix) &&
                 r.text.substr(5, 4) == std::to_string(i) + "000";
    }
    image_.standardLayout = standard;
  }

 private:
  std::optional<std::string_view> PassedOver(const HexLine& line) {
    ImageFacts& facts = image_.facts;
    if (facts.linesPassedOver++ == 0) facts.firstLinePassedOver = line.number;
    return std::nullopt;
  }

  // A wrong checksum is counted, not refused; only address records must have a right one.
  void NoteChecksum(const Record& record, std::uint64_t number) {
    if (record.checksumRight) return;
    ImageFacts& facts = image_.facts;
    if (facts.wrongChecksums++ == 0) facts.firstWrongChecksumLine = number;
  }

  // A data record outside the data EEPROM.
  void NoteData(const HexLine& line, const RecordHeader& header, bool afterEnd) {
    ImageFacts& facts = image_.facts;
    // Without detail the data digits are not decoded, so neither they nor the checksum are judged.
    if (detailed_) {
      const auto record = ParseRecord(line.text);
      if (!record) {
        PassedOver(line);
        return;
      }
      NoteChecksum(*record, line.number);
    }
    ++facts.recordsByType[0];
    ++facts.dataRecordsByLength[header.count];
    // Records after the end still count by type and length but set no memory. An empty one must
    // not reach NoteSpan, where to - 1 would name a byte it does not hold.
    if (afterEnd || header.count == 0) return;
    NoteRun(base_ + header.offset, header.offset, header.count);
  }

  // The addresses of `count` data bytes at `offset`, first at `start`, in memory order.
  void NoteRun(std::uint64_t start, std::uint16_t offset, int count) {
    const std::uint32_t end =
        static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(count);
    // With offset 0xFFF8 and 16 bytes, end is 0x10008: 8 bytes go to the top of the segment and 8
    // to its base. A record ending exactly at 0x10000 does not wrap.
    if (end > 0x10000) {
      NoteSpan(start, start + (0x10000 - offset));
      NoteSpan(base_, base_ + (end - 0x10000));
    } else {
      NoteSpan(start, start + static_cast<std::uint64_t>(count));
    }
  }

  // Data bytes at [from, to).
  void NoteSpan(std::uint64_t from, std::uint64_t to) {
    // The span must not be empty. The lowest and highest address are kept on every load, the runs
    // only on a detailed one.
    ImageFacts& facts = image_.facts;
    if (!facts.anyData) {
      facts.lowestAddress = from;
      facts.highestAddress = to - 1;
      facts.anyData = true;
    } else {
      // Spans that just touch still ascend; a record that wraps does not, as its second part
      // starts back at the base.
      if (from < lastEnd_) facts.dataAscends = false;
      facts.lowestAddress = std::min(facts.lowestAddress, from);
      facts.highestAddress = std::max(facts.highestAddress, to - 1);
    }
    lastEnd_ = to;
    if (!detailed_ || !facts.overlapsChecked) return;
    // Runs held as start -> end, merged where they touch.
    auto next = runs_.upper_bound(from);
    // Runs never overlap, so only the one before `next` can cover `from`. With 0x100-0x10F held, a
    // span from 0x108 to 0x117 overlaps in 8 bytes. This is counted before merging, which loses
    // the old borders.
    if (next != runs_.begin()) {
      auto before = std::prev(next);
      if (before->second > from) Overlap(from, std::min(to, before->second) - from);
    }
    for (auto it = next; it != runs_.end() && it->first < to; ++it)
      Overlap(it->first, std::min(to, it->second) - it->first);
    // Merge [from, to) with every run it touches.
    std::uint64_t start = from, end = to;
    // Touching runs join too, so data without gaps stays a single run however many records hold
    // it.
    auto it = runs_.upper_bound(from);
    if (it != runs_.begin() && std::prev(it)->second >= from) --it;
    while (it != runs_.end() && it->first <= end) {
      start = std::min(start, it->first);
      end = std::max(end, it->second);
      it = runs_.erase(it);
    }
    runs_.emplace(start, end);
    if (runs_.size() > MaxDataRuns) {
      // Turns the check off for the remaining spans and tells the reader of the facts that the
      // count of bytes set twice is incomplete.
      facts.overlapsChecked = false;
      runs_.clear();
    }
  }

  void Overlap(std::uint64_t address, std::uint64_t count) {
    ImageFacts& facts = image_.facts;
    // The first in file order, not the lowest address.
    if (facts.bytesSetTwice == 0) facts.firstAddressSetTwice = address;
    facts.bytesSetTwice += count;
  }

  void RegionRecord(const HexLine& line, const RecordHeader& header, bool fits, bool afterEnd) {
    const auto record = fits ? ParseRecord(line.text) : std::nullopt;
    if (!record)
      Refuse(name_, LineText(line.number) + (fits ? ": data-EEPROM record with a non-hex digit"
                                                  : ": data-EEPROM record of the wrong length"));
    if (afterEnd)
      Refuse(name_, LineText(line.number) + ": data EEPROM after end-of-file " +
                        LineText(image_.facts.endOfFileLine));
    ImageFacts& facts = image_.facts;
    ++facts.recordsByType[0];
    ++facts.dataRecordsByLength[header.count];
    // The place this line takes when it is pushed below. A record cannot set one address twice, so
    // the owner named in the message is an earlier line, already stored.
    const auto index = static_cast<std::uint32_t>(image_.regionLines.size());
    RegionLine region;
    region.number = line.number;
    region.text = std::string(line.text);
    region.base = base_;
    region.wrongChecksum = !record->checksumRight;
    region.rawStart = line.rawStart;
    if (line.nuls) region.nuls = *line.nuls;
    for (int j = 0; j < header.count; ++j) {
      const std::uint64_t address = DataAddress(base_, header.offset, j);
      // A record may straddle the region's edge; its bytes outside are noted as ordinary data.
      if (address < RegionStart || address >= RegionEnd) {
        NoteSpan(address, address + 1);
        continue;
      }
      const auto at = static_cast<std::size_t>(address - RegionStart);
      if (present_[at])
        Refuse(name_, "byte " + AddressText(address) + " set twice, in lines " +
                          std::to_string(image_.regionLines[owner_[at]].number) + " and " +
                          std::to_string(line.number));
      present_[at] = true;
      owner_[at] = index;
      // Data digits begin at character 9. With base 0 and offset 0x4210, byte 4 lands at 0x4214,
      // slot 10, from characters 17 and 18. High bytes are marked present but not put in the
      // block.
      if (at % 2 == 0) image_.block[at / 2] = region.text.substr(9 + 2 * j, 2);
    }
    image_.regionLines.push_back(std::move(region));
    lastWasRegion_ = true;
  }

  const Text& name_;
  LoadedImage& image_;
  bool detailed_;
  std::uint64_t base_ = 0;
  std::uint64_t lastEnd_ = 0;
  bool lastWasRegion_ = false;
  std::uint64_t afterRegion_ = 0;
  std::array<bool, RegionEnd - RegionStart> present_{};
  // Index into regionLines, meaningful only where present_ is true.
  std::array<std::uint32_t, RegionEnd - RegionStart> owner_{};
  std::map<std::uint64_t, std::uint64_t> runs_;
};

}  // namespace

// A run dropped just before the character counts as well: with rawStart 100 and 2 NUL bytes before
// character 3, character 2 is at 102 and character 3 at 105. Stopping early relies on the runs
// being in order.
std::uint64_t RegionLine::RawOffset(std::size_t index) const {
  std::uint64_t offset = rawStart + index;
  for (const NulRun& run : nuls) {
    if (run.index > index) break;
    offset += run.count;
  }
  return offset;
}

// Looks at length and prefix only; the digits after the prefix may still be invalid.
bool IsEepromRecordLine(const Text& line) {
  return TextLength(line) == EepromRecordLength &&
         std::string_view(line).starts_with(EepromRecordPrefix);
}

// Records count from 1 and digits from 0, so record 1 gives "0".
Text EepromRecordDigit(int i) {
  // Made once for each record: every rebuilt record asks for its digit.
  static const std::array<Text, EepromRecordCount> digits = [] {
    std::array<Text, EepromRecordCount> made;
    for (int r = 0; r < EepromRecordCount; ++r)
      made[r] = LeftTrim(DecimalText(r, Precision::Single));
    return made;
  }();
  if (i >= 1 && i <= EepromRecordCount) return digits[i - 1];
  return LeftTrim(DecimalText(i - 1, Precision::Single));
}

bool IsParameterSlot(int slot) {
  for (const ParameterDefinition& row : ParameterTable)
    if (slot >= row.slot && slot < row.slot + row.count) return true;
  return false;
}

FileDescriptor OpenImage(FileChannels& files, const Text& imageName) {
  return OpenImage(files.DirectoryFd(), imageName);
}

FileDescriptor OpenImage(int dirFd, const Text& imageName) {
  int error;
  FileDescriptor fd = OpenRegularFile(dirFd, imageName, error);
  if (fd.Valid()) return fd;
  // A missing file has its own kind, so callers can tell it from one that is there but cannot be
  // opened.
  if (IsMissingFile(error))
    throw ImageError(ImageError::Kind::Missing, "File " + imageName + " not found");
  Refuse(imageName, OpenFailureText(error));
}

// A refusal can come after bytes have gone to copyTo, so what stands there counts only when this
// returns. RecordLoaded is likewise reached only by an image that passed every check.
LoadedImage LoadImage(FileChannels& files, const Text& imageName, const LoadOptions& options) {
  const FileDescriptor fd = OpenImage(files, imageName);
  LoadedImage image;
  // Taken from the open descriptor, so it belongs to the file being read even if the name is given
  // to another file meanwhile.
  image.identity = IdentityOf(fd.Get());
  ImageDecoder decoder(imageName, image, options.detailed);
  const HexLinesResult lines = ReadHexLines(fd.Get(), decoder, {.rawOut = options.copyTo});
  // A Ctrl-Z ends the image; before its very end it would silently drop what follows.
  if (lines.ctrlZLine != 0 && lines.bytesAfterCtrlZ)
    Refuse(imageName, "Ctrl-Z before the end, in line " + std::to_string(lines.ctrlZLine));
  // Follows the Ctrl-Z check, so that a cut-off image is refused for that and not for the slots it
  // seems to lack.
  decoder.Finish(lines);
  // Past its last data-EEPROM line and its last line that is not plain, the image is
  // written back as it stands.
  files.RecordLoaded(imageName, image.identity,
                     lines.plainFrom == NoInputOffset
                         ? NoInputOffset
                         : std::max(lines.plainFrom, decoder.AfterRegion(lines)));
  return image;
}

void LoadEepromBlock(FileChannels& files, const Text& imageName, ParameterBlock& block) {
  // If the load throws, the assignment is not reached and the caller's block stays as it was.
  block = LoadImage(files, imageName).block;
}

}  // namespace quendal
