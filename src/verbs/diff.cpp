// diff: the parameters of two images compared, then their other data-EEPROM bytes and the
// rest of the images.
#include <algorithm>
#include <set>

#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

namespace {

// Lines of the image other than its first eight data-EEPROM records, one after another.
class RestOfImage {
 public:
  RestOfImage(FileChannels& files, const Text& name) : files_(files) {
    channel_ = files.FreeChannel();
    files.OpenFile(name, channel_, FileMode::Reading);
  }
  ~RestOfImage() { files_.CloseFile(channel_); }
  std::optional<Text> Next() {
    while (!ended_) {
      Text line;
      files_.ReadLine(channel_, line);
      ended_ = files_.AtEndOfFile(channel_);
      if (IsEepromRecordLine(line) && records_ < EepromRecordCount) {
        ++records_;
        continue;
      }
      return line;
    }
    return std::nullopt;
  }

 private:
  FileChannels& files_;
  int channel_;
  bool ended_ = false;
  int records_ = 0;
};

bool SameRest(FileChannels& files, const Text& first, const Text& second) {
  try {
    RestOfImage a(files, first), b(files, second);
    for (;;) {
      const auto x = a.Next(), y = b.Next();
      if (x != y) return false;
      if (!x) return true;
    }
  } catch (const FatalError& e) {
    throw VerbError(std::string("diff: ") + e.what());
  }
}

}  // namespace

int DiffVerb(const VerbIo& io, const Text& first, const Text& second, bool json) {
  return WithErrorsReported(io, [&] {
    FileChannels files(io.directoryFd);
    const LoadedImage a = LoadForVerb(files, first), b = LoadForVerb(files, second);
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
    Json otherSlots = Json::array();
    for (int s = 0; s < 64; ++s)
      if (!parameterSlots.count(s) && a.block[s] != b.block[s]) otherSlots.push_back(s);
    const bool sameRest = SameRest(files, first, second);
    if (json) {
      Json out;
      out["image1"] = first;
      out["image2"] = second;
      out["parameters"] = changed;
      out["other_eeprom_bytes_differ"] = !otherSlots.empty();
      out["other_eeprom_slots"] = otherSlots;
      out["rest_of_image_same"] = sameRest;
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
      text += sameRest ? "rest of the image: same\n" : "rest of the image: differs\n";
      WriteOutput(io.out, text, "standard output");
    }
    return lines.empty() ? exit_code::Success : exit_code::Differences;
  });
}

}  // namespace quendal
