// The verbs that only read one image: show, get and export.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

namespace {

// A derived figure: a whole number as such, otherwise two decimals at most.
std::string Figure(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.ends_with('.')) s.pop_back();
  return s;
}

// Motion figures that follow from the values; nothing where a divisor is 0.
struct Derived {
  std::optional<double> stepsPerRevolution, stepsPerSecond, motorRpm, outputRpm;
};

Derived Derive(const ParameterBlock& block) {
  Derived d;
  const int tenths = SlotValue(block[Definition(ParameterKind::StepAngle).slot]);
  const int delay = SlotValue(block[Definition(ParameterKind::StepDelay).slot]);
  const int gear = SlotValue(block[Definition(ParameterKind::GearRatio).slot]);
  if (tenths > 0) d.stepsPerRevolution = 3600.0 / tenths;
  if (delay > 0) d.stepsPerSecond = 1000.0 / delay;
  if (d.stepsPerRevolution && d.stepsPerSecond)
    d.motorRpm = *d.stepsPerSecond * 60 / *d.stepsPerRevolution;
  if (d.motorRpm && gear > 0) d.outputRpm = *d.motorRpm / gear;
  return d;
}

Json JsonFigure(const std::optional<double>& value) {
  if (!value) return nullptr;
  if (*value == std::floor(*value)) return static_cast<long long>(*value);
  return *value;
}

// One row per phase, one column per output bit, highest bit first, as wide as the highest
// bit any phase uses.
std::vector<std::string> CoilDiagram(const std::vector<int>& values) {
  int width = 1;
  for (int v : values)
    for (int bit = 7; bit >= 0; --bit)
      if (v >= 0 && (v >> bit & 1) && bit + 1 > width) width = bit + 1;
  std::vector<std::string> rows;
  for (int v : values) {
    std::string row;
    for (int bit = width - 1; bit >= 0; --bit) row += (v >= 0 && (v >> bit & 1)) ? "■" : "·";
    rows.push_back(row);
  }
  return rows;
}

std::string ShowText(const Text& image, const LoadedImage& loaded, const Wiring& wiring) {
  const ParameterBlock& block = loaded.block;
  std::string out = "Image " + EscapedControls(image) + "\n";
  std::vector<int> phaseValues;
  for (const Parameter& p : ListedParameters(block))
    if (p.kind() == ParameterKind::PhasePattern) phaseValues.push_back(SlotByte(block, p));
  const std::vector<std::string> diagram = CoilDiagram(phaseValues);
  for (const Parameter& p : ListedParameters(block)) {
    const int byte = SlotByte(block, p);
    std::string note = p.definition->unit;
    if (p.kind() == ParameterKind::PhasePattern) note = diagram[p.index];
    if (p.kind() == ParameterKind::PhaseCount && byte > 8)
      note = "more than 8: the dialogue asks for a new count";
    if (p.kind() == ParameterKind::BaudCode && byte != 2 && byte != 9)
      note = "baud (stored code " + std::to_string(byte) + ", shown as 9600)";
    if (p.kind() == ParameterKind::StepAngle && byte == 0) note += " (0: no step count)";
    if (p.kind() == ParameterKind::GearRatio && byte == 0) note = "(0: not a ratio)";
    std::string line = "  " + Padded(p.name, 12) + Padded(ValueText(p.kind(), byte), 7) + note;
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  const Derived d = Derive(block);
  const auto figure = [](const std::optional<double>& v, const std::string& unit) {
    return v ? Figure(*v) + unit : std::string("-");
  };
  out += "  " + Padded("sequence", 22) +
         VerdictSummary(CheckPhaseTable(PhaseTableOf(block), wiring)) + "\n";
  out += "  " + Padded("steps per revolution", 22) + figure(d.stepsPerRevolution, "") + "\n";
  out += "  " + Padded("steps per second", 22) + figure(d.stepsPerSecond, "") + "\n";
  out += "  " + Padded("motor speed", 22) + figure(d.motorRpm, " rpm") + "\n";
  out += "  " + Padded("output speed", 22) + figure(d.outputRpm, " rpm") + "\n";
  std::string wrong;
  for (int i = 0; i < EepromRecordCount; ++i)
    if (i < loaded.recordCount && loaded.wrongChecksum[i])
      wrong += (wrong.empty() ? "" : ", ") + RecordAddress(i);
  if (!wrong.empty())
    out += "Wrong checksum in record " + wrong + " (rebuilt when the image is written)\n";
  if (loaded.recordCount < EepromRecordCount)
    out += "Records " + RecordAddress(loaded.recordCount) + " to " +
           RecordAddress(EepromRecordCount - 1) + " missing\n";
  return out;
}

Json ParametersJson(const ParameterBlock& block) {
  Json parameters = Json::object();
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
  json["baud_code"] = SlotValue(block[Definition(ParameterKind::BaudCode).slot]);
  json["steps_per_revolution"] = JsonFigure(d.stepsPerRevolution);
  json["steps_per_second"] = JsonFigure(d.stepsPerSecond);
  json["motor_rpm"] = JsonFigure(d.motorRpm);
  json["output_rpm"] = JsonFigure(d.outputRpm);
  json["sequence"] = SequenceJson(CheckPhaseTable(PhaseTableOf(block), wiring));
  Json wrong = Json::array();
  for (int i = 0; i < loaded.recordCount; ++i)
    if (loaded.wrongChecksum[i]) wrong.push_back(RecordAddress(i));
  json["wrong_checksum_records"] = wrong;
  Json eeprom = Json::array();
  for (int s = 0; s < 64; ++s) eeprom.push_back(block[s]);
  json["eeprom"] = eeprom;
  return json;
}

}  // namespace

int ShowVerb(const VerbIo& io, const Text& image, bool json, const Wiring& wiring) {
  return WithErrorsReported(io, [&] {
    FileChannels files(io.directoryFd);
    const LoadedImage loaded = LoadForVerb(files, image);
    WriteOutput(io.out,
                json ? JsonText(ShowJson(image, loaded, wiring)) : ShowText(image, loaded, wiring),
                "standard output");
    return exit_code::Success;
  });
}

int GetVerb(const VerbIo& io, const Text& image, const std::vector<std::string>& names) {
  return WithErrorsReported(io, [&] {
    std::vector<Parameter> parameters;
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
      if (parameter.kind() == ParameterKind::PhasePattern && parameter.index >= phases)
        throw VerbError(image + ": " + parameter.name + ": the image has " +
                        std::to_string(phases) + " phases");
      out += ValueText(parameter.kind(), SlotByte(loaded.block, parameter)) + "\n";
    }
    WriteOutput(io.out, out, "standard output");
    return exit_code::Success;
  });
}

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
      if (TakenBack(p, byte)) {
        out += value + "\n";
      } else if (p.kind() == ParameterKind::BaudCode) {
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
