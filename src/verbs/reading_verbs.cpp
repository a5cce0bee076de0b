// The verbs that only read one image: show, get and export.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "image/hex_record.h"
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

namespace {

// A derived figure: a whole number as such, otherwise two decimals at most.
std::string Figure(double value) {
  // The bound keeps the conversion to long long within its range.
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  // Takes off trailing zeros, then a bare point: 12.50 becomes 12.5, and 0.001, printed as 0.00,
  // becomes 0. and then 0. The point that %.2f writes stops the erasing, so zeros before it stay.
  s.erase(s.find_last_not_of('0') + 1);
  if (s.ends_with('.')) s.pop_back();
  return s;
}

// Motion figures that follow from the values; nothing where a divisor is 0.
struct Derived {
  std::optional<double> stepsPerRevolution, stepsPerSecond, motorRpm, outputRpm;
};

// Works from the stored step angle in tenths of a degree and the delay in milliseconds. An angle
// of 18 gives 3600 / 18 = 200 steps per revolution, a delay of 5 gives 200 steps per second, so
// the motor turns at 200 * 60 / 200 = 60 rpm, and a gear ratio of 10 leaves 6 rpm at the output.
Derived Derive(const ParameterBlock& block) {
  Derived d;
  const int tenths = SlotValue(block[Definition(ParameterKind::StepAngle).slot]);
  const int delay = SlotValue(block[Definition(ParameterKind::StepDelay).slot]);
  const int gear = SlotValue(block[Definition(ParameterKind::GearRatio).slot]);
  if (tenths > 0) d.stepsPerRevolution = 3600.0 / tenths;
  if (delay > 0) d.stepsPerSecond = 1000.0 / delay;
  // A missing figure carries on down the chain: without an angle or a delay there is no motor
  // speed, and without that no output speed. A gear ratio of 0 costs the output speed alone.
  if (d.stepsPerRevolution && d.stepsPerSecond)
    d.motorRpm = *d.stepsPerSecond * 60 / *d.stepsPerRevolution;
  if (d.motorRpm && gear > 0) d.outputRpm = *d.motorRpm / gear;
  return d;
}

// Whole figures go out as integers, 200 and not 200.0. Others keep their full precision, unlike
// the two decimals of Figure.
Json JsonFigure(const std::optional<double>& value) {
  if (!value) return nullptr;
  if (*value == std::floor(*value)) return static_cast<long long>(*value);
  return *value;
}

// One row per phase, one column per output bit, highest bit first, as wide as the highest
// bit any phase uses.
std::vector<std::string> CoilDiagram(const std::vector<int>& values) {
  // Starts at 1 so that a table of zeros still shows one dot per row. The width is shared by all
  // rows, which keeps the columns in line: 9 and 2 need four columns and give ■··■ and ··■·.
  int width = 1;
  for (int v : values)
    for (int bit = 7; bit >= 0; --bit)
      if (v >= 0 && (v >> bit & 1) && bit + 1 > width) width = bit + 1;
  std::vector<std::string> rows;
  for (int v : values) {
    std::string row;
    // A negative value counts as no bit set and gives a row of dots.
    for (int bit = width - 1; bit >= 0; --bit) row += (v >= 0 && (v >> bit & 1)) ? "■" : "·";
    rows.push_back(row);
  }
  return rows;
}

// The address of a record's first data byte, as hexadecimal digits ("4230").
std::string FirstAddressText(const RegionLine& line) {
  const auto header = ParseRecordHeader(line.text);
  // A header that cannot be parsed gives address 0. The substr takes off the two characters of the
  // prefix before the digits.
  return AddressText(header ? DataAddress(line.base, header->offset, 0) : 0).substr(2);
}

// Slots come out in ascending order, which Ranges needs to find its runs.
std::vector<int> MissingSlots(const ParameterBlock& block) {
  std::vector<int> missing;
  for (int k = 0; k < RegionSlots; ++k)
    if (block[k].empty()) missing.push_back(k);
  return missing;
}

// "29 to 31, 40" from slot numbers in ascending order.
std::string Ranges(const std::vector<int>& slots) {
  std::string text;
  for (std::size_t i = 0; i < slots.size();) {
    // j moves to the last slot of the run that starts at i. For 29, 30, 31, 40 it stops at 31,
    // giving "29 to 31"; the next round starts at 40, which stands alone.
    std::size_t j = i;
    while (j + 1 < slots.size() && slots[j + 1] == slots[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(slots[i]);
    if (j > i) text += " to " + std::to_string(slots[j]);
    i = j + 1;
  }
  return text;
}

// Indexed by the record type of Intel HEX. Types 0 and 1, data and end of file, are no address
// records; their empty texts only keep the index equal to the type.
const char* const AddressRecordNames[] = {
    "", "", "extended segment", "start segment", "extended linear", "start linear"};

// What the reading found about the image's layout, a line each.
std::string LayoutText(const LoadedImage& loaded) {
  // The notes further down appear only where their count is not 0, so a complete standard image
  // with nothing to report gives an empty text.
  const ImageFacts& f = loaded.facts;
  std::string out;
  const std::vector<int> missing = MissingSlots(loaded.block);
  if (loaded.standardLayout) {
    // Records 0x4200, 0x4210, ... in order: named by their addresses, as they always were.
    std::string wrong;
    // In the standard layout the position in regionLines is the record number, so index 3 stands
    // for record 0x4230.
    for (std::size_t i = 0; i < loaded.regionLines.size(); ++i)
      if (loaded.regionLines[i].wrongChecksum)
        wrong += (wrong.empty() ? "" : ", ") + RecordAddress(static_cast<int>(i));
    if (!wrong.empty())
      out += "Wrong checksum in record " + wrong + " (rebuilt when the image is written)\n";
    // As the records stand in order from the first, the ones that lack are at the end: five lines
    // mean that 0x4250 and those after it are missing.
    const auto count = static_cast<int>(loaded.regionLines.size());
    if (count < EepromRecordCount)
      out += "Records " + RecordAddress(count) + " to " + RecordAddress(EepromRecordCount - 1) +
             " missing\n";
  } else {
    // Position says nothing about the address in any other layout, so these records are named by
    // their line in the file.
    std::string lines;
    for (const RegionLine& line : loaded.regionLines) {
      lines += (lines.empty() ? "" : ", ") + std::to_string(line.number);
      if (line.wrongChecksum) lines += " (wrong checksum, repaired when written)";
    }
    out += "Data EEPROM in line" + std::string(loaded.regionLines.size() == 1 ? " " : "s ") +
           lines + " (not the standard layout of eight 16-byte records)\n";
    if (!missing.empty())
      out += "Slots " + Ranges(missing) + " missing: shown blank, never written\n";
  }
  if (!loaded.standardLayout) {
    std::string lengths;
    // The byte count of a record is one byte, so 0 to 255 covers every length.
    for (int n = 0; n < 256; ++n)
      if (f.dataRecordsByLength[n] != 0)
        lengths += (lengths.empty() ? "" : ", ") + std::to_string(n);
    std::string addressRecords;
    for (int t = 2; t <= 5; ++t)
      if (f.recordsByType[t] != 0)
        addressRecords += (addressRecords.empty() ? "" : ", ") +
                          std::string(AddressRecordNames[t]) + " " +
                          std::to_string(f.recordsByType[t]);
    out += "Records: data of " + lengths +
           " bytes; address records: " + (addressRecords.empty() ? "none" : addressRecords) + "\n";
  }
  if (f.linesPassedOver != 0)
    out += "Lines that are no record, passed over: " + std::to_string(f.linesPassedOver) +
           " (first: line " + std::to_string(f.firstLinePassedOver) + ")\n";
  if (f.otherTypeRecords != 0)
    out += "Records of other types, passed over: " + std::to_string(f.otherTypeRecords) + "\n";
  if (f.linesAfterEnd != 0)
    out +=
        "Lines after the end-of-file record (not programmed): " + std::to_string(f.linesAfterEnd) +
        "\n";
  // Records of the data EEPROM are reported above with their own remark; this count is for the
  // rest of the file.
  if (f.wrongChecksums != 0)
    out += "Wrong checksum in " + std::to_string(f.wrongChecksums) +
           " record(s) outside the data EEPROM (first: line " +
           std::to_string(f.firstWrongChecksumLine) + ")\n";
  if (f.bytesSetTwice != 0)
    out += "Bytes set twice outside the data EEPROM: " + std::to_string(f.bytesSetTwice) +
           " (first at " + AddressText(f.firstAddressSetTwice) + "; the later value counts)\n";
  return out;
}

// Adds its keys to the object the caller is building. Unlike LayoutText, it writes them for either
// layout and for counts of 0 too, so a reader of the JSON finds the same top-level keys for every
// image.
void AddLayoutJson(Json& json, const LoadedImage& loaded) {
  const ImageFacts& f = loaded.facts;
  json["layout"] = loaded.standardLayout ? "standard" : "other";
  Json lines = Json::array();
  for (const RegionLine& line : loaded.regionLines) {
    const auto header = ParseRecordHeader(line.text);
    lines.push_back({{"line", line.number},
                     {"address", FirstAddressText(line)},
                     {"byte_count", header ? header->count : 0},
                     {"wrong_checksum", line.wrongChecksum}});
  }
  json["eeprom_lines"] = lines;
  json["missing_slots"] = MissingSlots(loaded.block);
  Json lengths = Json::object();
  // Only lengths that occur become keys, written as text because JSON keys are strings: {"16": 40}
  // means forty records of 16 bytes.
  for (int n = 0; n < 256; ++n)
    if (f.dataRecordsByLength[n] != 0) lengths[std::to_string(n)] = f.dataRecordsByLength[n];
  json["data_record_lengths"] = lengths;
  json["address_records"] = {{"extended_segment", f.recordsByType[2]},
                             {"start_segment", f.recordsByType[3]},
                             {"extended_linear", f.recordsByType[4]},
                             {"start_linear", f.recordsByType[5]}};
  json["other_type_records"] = f.otherTypeRecords;
  json["lines"] = f.lines;
  json["lines_passed_over"] = f.linesPassedOver;
  // Null when no line was passed over, so that a leftover number is not taken for a line. The
  // other "first" values below follow the same rule.
  json["first_line_passed_over"] = f.linesPassedOver ? Json(f.firstLinePassedOver) : Json();
  json["lines_after_end_of_file"] = f.linesAfterEnd;
  json["wrong_checksums_elsewhere"] = f.wrongChecksums;
  json["first_wrong_checksum_line"] = f.wrongChecksums ? Json(f.firstWrongChecksumLine) : Json();
  // Null says that overlaps were not looked for, which is different from a count of 0.
  json["bytes_set_twice"] = f.overlapsChecked ? Json(f.bytesSetTwice) : Json();
  json["first_address_set_twice"] =
      f.bytesSetTwice ? Json(AddressText(f.firstAddressSetTwice).substr(2)) : Json();
  json["data_ascends"] = f.dataAscends;
  json["line_ends"] = {{"crlf", f.crLf}, {"lf", f.lf}, {"cr", f.cr}, {"none", f.unended}};
  json["nul_bytes"] = f.nulBytes;
}

std::string ShowText(const Text& image, const LoadedImage& loaded, const Wiring& wiring) {
  const ParameterBlock& block = loaded.block;
  std::string out = "Image " + EscapedControls(image) + "\n";
  // The phase values are collected in a pass of their own, because the width of the diagram
  // depends on all of them and must be known before the first row is printed.
  std::vector<int> phaseValues;
  for (const Parameter& p : ListedParameters(block))
    if (p.kind() == ParameterKind::PhasePattern) phaseValues.push_back(SlotByte(block, p));
  const std::vector<std::string> diagram = CoilDiagram(phaseValues);
  for (const Parameter& p : ListedParameters(block)) {
    const int byte = SlotByte(block, p);
    std::string note = p.definition->unit;
    // Relies on ListedParameters giving the phase patterns in index order from 0, since diagram
    // has its rows in the order of listing.
    if (p.kind() == ParameterKind::PhasePattern) note = diagram[p.index];
    if (p.kind() == ParameterKind::PhaseCount && byte > 8)
      note = "more than 8: the dialogue asks for a new count";
    // The stored code is shown beside the speed because the speed alone would hide that the code
    // is not one of the regular ones.
    if (p.definition->form == ValueForm::Speed && !IsSpeedCode(byte))
      note = "baud (stored code " + std::to_string(byte) + ", shown as " + SpeedOfCode(byte) + ")";
    // This remark follows the unit, while the one for the gear ratio replaces it.
    if (p.kind() == ParameterKind::StepAngle && byte == 0) note += " (0: no step count)";
    if (p.kind() == ParameterKind::GearRatio && byte == 0) note = "(0: not a ratio)";
    std::string line = "  " + Padded(p.name, 12) + Padded(ValueText(p.kind(), byte), 7) + note;
    // An empty note would leave the padding of the value column at the end of the line. The name
    // is never blank, so a last character is found.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  const Derived d = Derive(block);
  // A figure that Derive left out is shown as "-" without its unit.
  const auto figure = [](const std::optional<double>& v, const std::string& unit) {
    return v ? Figure(*v) + unit : std::string("-");
  };
  out += "  " + Padded("sequence", 22) +
         VerdictSummary(CheckPhaseTable(PhaseTableOf(block), wiring)) + "\n";
  out += "  " + Padded("steps per revolution", 22) + figure(d.stepsPerRevolution, "") + "\n";
  out += "  " + Padded("steps per second", 22) + figure(d.stepsPerSecond, "") + "\n";
  out += "  " + Padded("motor speed", 22) + figure(d.motorRpm, " rpm") + "\n";
  out += "  " + Padded("output speed", 22) + figure(d.outputRpm, " rpm") + "\n";
  out += LayoutText(loaded);
  return out;
}

Json ParametersJson(const ParameterBlock& block) {
  Json parameters = Json::object();
  // The same listing as in ShowText, so both forms of show cover the same parameters.
  for (const Parameter& p : ListedParameters(block))
    parameters[p.name] = JsonValue(p, SlotByte(block, p));
  return parameters;
}

// The verdict on the phase table: {"mode", "direction", "faults"}; mode and direction null
// without a verdict, both null and no fault for a table that is not checked.
Json SequenceJson(const PhaseVerdict& verdict) {
  Json json;
  json["mode"] = verdict.mode ? Json(ModeName(*verdict.mode)) : Json(nullptr);
  json["direction"] = verdict.direction ? Json(DirectionName(*verdict.direction)) : Json(nullptr);
  // Set before the loop so that a table without faults gives an empty array and not null.
  json["faults"] = Json::array();
  for (const Fault& f : verdict.faults) json["faults"].push_back(f.text);
  return json;
}

Json ShowJson(const Text& image, const LoadedImage& loaded, const Wiring& wiring) {
  const ParameterBlock& block = loaded.block;
  const Derived d = Derive(block);
  Json json;
  json["image"] = image;
  json["parameters"] = ParametersJson(block);
  // The stored code itself, next to the value that the parameters give for the speed.
  json["baud_code"] = SlotValue(block[Definition(ParameterKind::BaudCode).slot]);
  json["steps_per_revolution"] = JsonFigure(d.stepsPerRevolution);
  json["steps_per_second"] = JsonFigure(d.stepsPerSecond);
  json["motor_rpm"] = JsonFigure(d.motorRpm);
  json["output_rpm"] = JsonFigure(d.outputRpm);
  json["sequence"] = SequenceJson(CheckPhaseTable(PhaseTableOf(block), wiring));
  // Lists addresses of data EEPROM records only; the count for the rest of the file is added by
  // AddLayoutJson.
  Json wrong = Json::array();
  for (const RegionLine& line : loaded.regionLines)
    if (line.wrongChecksum) wrong.push_back(FirstAddressText(line));
  json["wrong_checksum_records"] = wrong;
  Json eeprom = Json::array();
  // All slots are written, the missing ones as the empty entries they are in the block, so that
  // the position in the array stays the slot number.
  for (int s = 0; s < 64; ++s) eeprom.push_back(block[s]);
  json["eeprom"] = eeprom;
  AddLayoutJson(json, loaded);
  return json;
}

}  // namespace

int ShowVerb(const VerbIo& io, const Text& image, bool json, const Wiring& wiring) {
  return WithErrorsReported(io, [&] {
    FileChannels files(io.directoryFd);
    // Show asks for the detailed reading because it reports on the layout; get and export do
    // without it.
    const LoadedImage loaded = LoadForVerb(files, image, {.detailed = true});
    // The whole text is built before the first byte is written, so an error while loading or
    // formatting leaves no partial output.
    WriteOutput(io.out,
                json ? JsonText(ShowJson(image, loaded, wiring)) : ShowText(image, loaded, wiring),
                "standard output");
    return exit_code::Success;
  });
}

int GetVerb(const VerbIo& io, const Text& image, const std::vector<std::string>& names) {
  return WithErrorsReported(io, [&] {
    std::vector<Parameter> parameters;
    // Names are resolved before the image is opened, so an unknown one is reported whatever the
    // state of the image. Values later come out one per line in the order asked, a name given
    // twice appearing twice.
    for (const std::string& name : names) {
      const auto parameter = FindParameter(name);
      if (!parameter) throw VerbError("unknown parameter '" + Echoed(name) + "'");
      parameters.push_back(*parameter);
    }
    FileChannels files(io.directoryFd);
    const LoadedImage loaded = LoadForVerb(files, image);
    const int phases = PhaseCount(loaded.block);
    std::string out;
    for (const Parameter& parameter : parameters) {
      // A phase beyond the count is an error and not a stale byte: with 4 phases, phase5 has index
      // 4 and is refused. The throw comes before WriteOutput, so the values already gathered are
      // not printed.
      if (parameter.kind() == ParameterKind::PhasePattern && parameter.index >= phases)
        throw VerbError(image + ": " + parameter.name + ": the image has " +
                        std::to_string(phases) + " phases");
      out += ValueText(parameter.kind(), SlotByte(loaded.block, parameter)) + "\n";
    }
    WriteOutput(io.out, out, "standard output");
    return exit_code::Success;
  });
}

// Writes a profile that ParseProfile can read: explanations start with "#" and are skipped there,
// values have the form name = value.
int ExportVerb(const VerbIo& io, const Text& image) {
  return WithErrorsReported(io, [&] {
    FileChannels files(io.directoryFd);
    const LoadedImage loaded = LoadForVerb(files, image);
    const ParameterBlock& block = loaded.block;
    std::string out =
        "# Parameters of " + EscapedControls(image) + ", as quendal-cfg apply reads them.\n";
    const int phases = ListedPhases(block);
    for (const Parameter& p : ListedParameters(block)) {
      const ParameterDefinition& definition = *p.definition;
      // The phase patterns share one explanation, written at the first of them and naming the
      // whole range, such as "phase1 to phase4".
      if (p.kind() != ParameterKind::PhasePattern || p.index == 0) {
        std::string name = p.name;
        if (p.kind() == ParameterKind::PhasePattern)
          name = phases == 1 ? "phase1" : "phase1 to phase" + std::to_string(phases);
        std::string unit = definition.unit;
        out += "# " + name + ": " + definition.help + (unit.empty() ? "" : ", " + unit) + " (" +
               definition.accepts + ")\n";
      }
      const int byte = SlotByte(block, p);
      const std::string value = p.name + " = " + ValueText(p.kind(), byte);
      // A value that would not be taken back is written as a comment. As a plain line it would be
      // refused on reading; as a comment it is still visible and makes no assignment.
      if (TakenBack(p, byte)) {
        out += value + "\n";
      } else if (p.definition->form == ValueForm::Speed) {
        out += "# " + value + ": stored code " + std::to_string(byte) +
               " is neither 2 (2400) nor 9 (9600); apply leaves it as it is\n";
      } else {
        out += "# " + value + ": stored value not one that set takes; apply leaves it as it is\n";
      }
    }
    WriteOutput(io.out, out, "standard output");
    return exit_code::Success;
  });
}

}  // namespace quendal
