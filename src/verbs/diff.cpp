// diff: the parameters of two images compared by value, then their other data-EEPROM bytes,
// then the rest of their memory, byte by byte in address order.
#include <algorithm>
#include <array>
#include <memory>
#include <queue>
#include <set>

#include "files/descriptor.h"
#include "files/new_file.h"
#include "files/system_error.h"
#include "image/hex_record.h"
#include "image/image_data.h"
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

namespace {

// The memory of an image outside its data EEPROM, one byte after another in ascending
// address order, each address once with the value a programmer leaves there (the later
// record's).
class MemoryBytes {
 public:
  virtual ~MemoryBytes() = default;
  // False after the last byte.
  virtual bool Next(std::uint64_t& address, std::uint8_t& byte) = 0;
};

// An image whose data records ascend: its bytes as the file holds them.
class AscendingBytes : public MemoryBytes {
 public:
  AscendingBytes(FileChannels& files, const Text& name) : runs_(files, name) {}
  bool Next(std::uint64_t& address, std::uint8_t& byte) override {
    while (at_ == run_.bytes.size()) {
      if (!runs_.Next(run_)) return false;
      at_ = 0;
    }
    address = run_.address + at_;
    byte = run_.bytes[at_++];
    return true;
  }

 private:
  ImageDataRuns runs_;
  DataRun run_;
  std::size_t at_ = 0;
};

// Any other image: its bytes sorted through a temporary file, in sorted runs of a bounded
// size that are then merged.
class SortedBytes : public MemoryBytes {
 public:
  SortedBytes(FileChannels& files, const Text& name) {
    try {
      file_ = NewScratchFile();
    } catch (const FatalError& e) {
      throw VerbError("diff: no temporary file for sorting " + name + ": " + SystemReason(e));
    }
    ImageDataRuns runs(files, name);
    std::vector<Entry> entries;
    entries.reserve(RunEntries);
    std::uint64_t order = 0;
    for (DataRun run; runs.Next(run);) {
      for (std::size_t i = 0; i < run.bytes.size(); ++i) {
        entries.push_back({run.address + i, order++, run.bytes[i]});
        if (entries.size() == RunEntries) WriteRun(entries);
      }
    }
    WriteRun(entries);
    for (std::size_t r = 0; r < runs_.size(); ++r)
      if (Refill(runs_[r])) heap_.push(r);
  }

  bool Next(std::uint64_t& address, std::uint8_t& byte) override {
    // Entries of one address come latest first: the first is the value, the rest is dropped.
    for (;;) {
      if (heap_.empty()) return false;
      const std::size_t r = heap_.top();
      heap_.pop();
      const Entry e = runs_[r].Front();
      ++runs_[r].at;
      if (Refill(runs_[r])) heap_.push(r);
      if (any_ && e.address == last_) continue;
      any_ = true;
      last_ = address = e.address;
      byte = e.byte;
      return true;
    }
  }

 private:
  struct Entry {
    std::uint64_t address;
    std::uint64_t order;  // in the file
    std::uint8_t byte;
  };
  static bool Before(const Entry& a, const Entry& b) {
    return a.address != b.address ? a.address < b.address : a.order > b.order;
  }
  static constexpr std::size_t RunEntries = 32768;
  static constexpr std::size_t BufferEntries = 64;
  struct Run {
    std::uint64_t offset;  // of the next entry not yet buffered
    std::size_t left;      // entries not yet buffered
    std::vector<Entry> buffer;
    std::size_t at = 0;
    const Entry& Front() const { return buffer[at]; }
  };

  void WriteRun(std::vector<Entry>& entries) {
    if (entries.empty()) return;
    std::sort(entries.begin(), entries.end(), Before);
    const std::size_t bytes = entries.size() * sizeof(Entry);
    if (WriteFullyAt(file_.Get(), reinterpret_cast<const char*>(entries.data()), bytes, end_) != 0)
      throw VerbError("diff: the temporary file cannot be written");
    runs_.push_back({end_, entries.size(), {}});
    end_ += bytes;
    entries.clear();
  }

  // True when the run has an entry to give.
  bool Refill(Run& run) {
    if (run.at < run.buffer.size()) return true;
    if (run.left == 0) return false;
    const std::size_t n = std::min(run.left, BufferEntries);
    run.buffer.resize(n);
    const std::size_t bytes = n * sizeof(Entry);
    if (ReadFullyAt(file_.Get(), reinterpret_cast<char*>(run.buffer.data()), bytes, run.offset) !=
        static_cast<ssize_t>(bytes))
      throw VerbError("diff: the temporary file cannot be read");
    run.offset += n * sizeof(Entry);
    run.left -= n;
    run.at = 0;
    return true;
  }

  struct Later {
    const SortedBytes* self;
    bool operator()(std::size_t a, std::size_t b) const {
      return Before(self->runs_[b].Front(), self->runs_[a].Front());
    }
  };

  FileDescriptor file_;
  std::uint64_t end_ = 0;  // of the runs written
  std::vector<Run> runs_;
  std::priority_queue<std::size_t, std::vector<std::size_t>, Later> heap_{Later{this}};
  bool any_ = false;
  std::uint64_t last_ = 0;
};

std::unique_ptr<MemoryBytes> BytesOf(FileChannels& files, const Text& name,
                                     const LoadedImage& image) {
  if (image.facts.dataAscends) return std::make_unique<AscendingBytes>(files, name);
  return std::make_unique<SortedBytes>(files, name);
}

// The first address at which the two memories differ (a byte in one and not in the other
// counts), or nothing.
std::optional<std::uint64_t> FirstDifference(MemoryBytes& a, MemoryBytes& b) {
  std::uint64_t x = 0, y = 0;
  std::uint8_t u = 0, v = 0;
  for (;;) {
    const bool more = a.Next(x, u), other = b.Next(y, v);
    if (!more && !other) return std::nullopt;
    if (!more) return y;
    if (!other) return x;
    if (x != y) return std::min(x, y);
    if (u != v) return x;
  }
}

bool SameLayout(const ImageFacts& a, const ImageFacts& b, bool standardA, bool standardB) {
  return standardA == standardB && a.lines == b.lines && a.dataAscends == b.dataAscends &&
         a.dataRecordsByLength == b.dataRecordsByLength && a.recordsByType == b.recordsByType &&
         a.otherTypeRecords == b.otherTypeRecords && a.linesPassedOver == b.linesPassedOver;
}

// The kinds of line end each image uses, and whether it holds NUL bytes.
bool SameLineEnds(const ImageFacts& a, const ImageFacts& b) {
  const auto kinds = [](const ImageFacts& f) {
    return std::array<bool, 5>{f.crLf != 0, f.cr != 0, f.lf != 0, f.unended != 0, f.nulBytes != 0};
  };
  return kinds(a) == kinds(b);
}

}  // namespace

int DiffVerb(const VerbIo& io, const Text& first, const Text& second, bool json) {
  return WithErrorsReported(io, [&] {
    FileChannels files(io.directoryFd);
    const LoadedImage a = LoadForVerb(files, first, {.detailed = true});
    const LoadedImage b = LoadForVerb(files, second, {.detailed = true});
    const int phases = std::max(ListedPhases(a.block), ListedPhases(b.block));
    std::vector<std::string> lines;
    Json changed = Json::object();
    std::set<int> parameterSlots;
    for (const Parameter& p : AllParameters()) {
      parameterSlots.insert(p.slot);
      if (p.kind() == ParameterKind::PhasePattern && p.index >= phases) continue;
      const int x = SlotByte(a.block, p), y = SlotByte(b.block, p);
      if (x == y) continue;
      lines.push_back(p.name + ": " + Shown(p, x) + " -> " + Shown(p, y));
      changed[p.name] = {{"from", JsonValue(p, x)}, {"to", JsonValue(p, y)}};
    }
    // Phase slots beyond both phase counts hold no parameter; they count with the others.
    for (int k = phases; k < 8; ++k)
      parameterSlots.erase(Definition(ParameterKind::PhasePattern).slot + k);
    // Compared by value: "0a" and "0A" are one byte; a slot one image lacks differs.
    const auto value = [](const Text& slot) {
      return slot.empty() ? -1 : HexByte(slot[0], slot[1]);
    };
    Json otherSlots = Json::array();
    for (int s = 0; s < 64; ++s)
      if (!parameterSlots.count(s) && value(a.block[s]) != value(b.block[s]))
        otherSlots.push_back(s);
    std::optional<std::uint64_t> difference;
    try {
      const auto x = BytesOf(files, first, a), y = BytesOf(files, second, b);
      difference = FirstDifference(*x, *y);
    } catch (const FatalError& e) {
      throw VerbError(std::string("diff: ") + e.what());
    }
    const bool sameLayout = SameLayout(a.facts, b.facts, a.standardLayout, b.standardLayout);
    const bool sameLineEnds = SameLineEnds(a.facts, b.facts);
    if (json) {
      Json out;
      out["image1"] = first;
      out["image2"] = second;
      out["parameters"] = changed;
      out["other_eeprom_bytes_differ"] = !otherSlots.empty();
      out["other_eeprom_slots"] = otherSlots;
      out["rest_of_image_same"] = !difference;
      out["first_differing_address"] =
          difference ? Json(AddressText(*difference).substr(2)) : Json();
      out["layout_differs"] = !sameLayout;
      out["line_ends_differ"] = !sameLineEnds;
      WriteOutput(io.out, JsonText(out), "standard output");
    } else {
      std::string text = Joined(lines);
      if (otherSlots.empty()) {
        text += "other data-EEPROM bytes: same\n";
      } else {
        text += "other data-EEPROM bytes: differ (slot";
        text += otherSlots.size() == 1 ? " " : "s ";
        for (std::size_t i = 0; i < otherSlots.size(); ++i)
          text += (i ? ", " : "") + std::to_string(otherSlots[i].get<int>());
        text += ")\n";
      }
      if (difference) {
        text += "rest of the image: differs (first at " + AddressText(*difference) + ")\n";
      } else if (sameLayout && sameLineEnds) {
        text += "rest of the image: same\n";
      } else {
        text += std::string("rest of the image: same content (") +
                (!sameLayout && !sameLineEnds ? "layout and line ends differ"
                 : !sameLayout                ? "layout differs"
                                              : "line ends differ") +
                ")\n";
      }
      WriteOutput(io.out, text, "standard output");
    }
    return lines.empty() ? exit_code::Success : exit_code::Differences;
  });
}

}  // namespace quendal
