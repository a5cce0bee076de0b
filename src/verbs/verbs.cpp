/*
 * Carries out the verbs show, get, set, export, apply, diff and batch on a device image whose
 * parameters sit in 64 data-EEPROM slots. A verb runs its body inside Run, which turns the errors
 * thrown in it into messages and an exit code, so the helpers throw and do not report. The path is
 * the same for the writing verbs: parse the input, load the image, check the assignments against
 * its phase count, make them on a copy of the block, then write the image anew with that block.
 * The checks come before the first write, so refused input leaves the files as they were. One
 * FileChannels object per verb run is handed by reference to what reads the image.
 */
#include "verbs/verbs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "files/files.h"
#include "image/image_reader.h"
#include "image/image_writer.h"
#include "params/parameters.h"
#include "verbs/profile.h"

namespace quendal {

namespace {

using Json = nlohmann::ordered_json;

// An error of a verb: its message names the file and the reason.
class VerbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Several refused lines, each reported on its own line.
struct Refusals {
  // Complete texts with file name and line number, as apply and batch build them; Run adds nothing
  // but the program's name.
  std::vector<std::string> messages;
};

// Thrown by the writer when the rebuilt image is the image byte for byte.
struct Unchanged {};

// Called from the catch handlers of Run, where an error thrown on would leave the verb and lose
// its exit code.
void Report(int fd, const std::string& message) {
  try {
    WriteToDescriptor(fd, "quendal-cfg: " + message + "\n");
  } catch (const FatalError&) {
    // Nowhere left to say it; the exit code still tells.
  }
}

// Runs a verb: its errors become one line each on the error descriptor and exit code 2.
int Run(const VerbIo& io, const std::function<int()>& body) {
  try {
    // The body's own code passes through: diff returns 1 for a difference, which keeps 2 free for
    // errors.
    return body();
  } catch (const VerbError& e) {
    Report(io.err, e.what());
  } catch (const Refusals& r) {
    for (const std::string& m : r.messages) Report(io.err, m);
  } catch (const FatalError& e) {
    Report(io.err, e.what());
  }
  return 2;
}

// Makes a failed write an error that Run can report; `what` names the stream, because a descriptor
// has no name to show.
void Print(int fd, const std::string& text, const char* what) {
  try {
    WriteToDescriptor(fd, text);
  } catch (const FatalError& e) {
    throw VerbError(std::string("write error on ") + what + ": " + e.what());
  }
}

// The image's own message, without the dialogue's ending.
std::string ImageMessage(const ImageError& e) {
  std::string message = e.what();
  const std::string ending = ", program aborted!";
  // A message such as "X, program aborted!" becomes "X"; one without that ending passes unchanged.
  if (message.ends_with(ending)) message.resize(message.size() - ending.size());
  return message;
}

// An ImageError is passed on with its own wording, while a FatalError gets the image's name in
// front, so the user can tell which of two images failed in diff.
LoadedImage Load(FileChannels& files, const Text& image) {
  try {
    return LoadImage(files, image);
  } catch (const ImageError& e) {
    throw VerbError(ImageMessage(e));
  } catch (const FatalError& e) {
    throw VerbError(image + ": " + e.what());
  }
}

// Slots hold text, "0A" for 10, so a value is converted here before it is compared or shown.
int Byte(const ParameterBlock& block, const Parameter& p) {
  return SlotValue(block[p.slot]);
}

// Phases listed for an image: phase1 to phaseN, N the phase count up to 8.
int ListedPhases(const ParameterBlock& block) {
  const int n = SlotValue(block[Spec(ParameterKind::PhaseCount).slot]);
  // A negative value lists no phases and a stored 12 lists 8, the number of phase slots there are.
  // Callers may therefore use the result as a bound for phase indexes.
  return n < 0 ? 0 : n > 8 ? 8 : n;
}

std::vector<Parameter> ListedParameters(const ParameterBlock& block) {
  std::vector<Parameter> listed;
  const int phases = ListedPhases(block);
  // Phase indexes start at 0: with a count of 4, indexes 0 to 3 stay, which are phase1 to phase4.
  // The order of AllParameters is kept and becomes the order of lines and keys in the output.
  for (const Parameter& p : AllParameters())
    if (p.kind() != ParameterKind::PhasePattern || p.index < phases) listed.push_back(p);
  return listed;
}

// A value as a change line shows it; a speed code other than 2 or 9 with its code.
std::string Shown(const Parameter& p, int byte) {
  std::string text = ValueText(p.kind(), byte);
  // Other codes are shown as 9600 too, so without the suffix a change from code 5 to code 9 would
  // read as no change at all.
  if (p.kind() == ParameterKind::BaudCode && byte != 2 && byte != 9)
    text += " (code " + std::to_string(byte) + ")";
  return text;
}

// A derived figure: a whole number as such, otherwise two decimals at most.
std::string Figure(double value) {
  // The bound keeps the cast within the range of long long; whole numbers beyond it take the path
  // below.
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  // The two decimals guarantee a point in the text, which stops the stripping before the zeros of
  // the whole part: 2.5 goes from "2.50" to "2.5", and 99.999 from "100.00" over "100." to "100".
  s.erase(s.find_last_not_of('0') + 1);
  if (s.ends_with('.')) s.pop_back();
  return s;
}

// Motion figures that follow from the values; nothing where a divisor is 0.
struct Derived {
  // An empty figure means it cannot be computed; show prints it as "-" and JSON as null.
  std::optional<double> stepsPerRevolution, stepsPerSecond, motorRpm, outputRpm;
};

// The step angle is stored in tenths of a degree and the delay counts in milliseconds. With 18, 10
// and a gear ratio of 5: 3600 / 18 = 200 steps per revolution, 1000 / 10 = 100 steps per second,
// 100 * 60 / 200 = 30 rpm at the motor and 30 / 5 = 6 rpm at the output.
Derived Derive(const ParameterBlock& block) {
  Derived d;
  const int tenths = SlotValue(block[Spec(ParameterKind::StepAngle).slot]);
  const int delay = SlotValue(block[Spec(ParameterKind::StepDelay).slot]);
  const int gear = SlotValue(block[Spec(ParameterKind::GearRatio).slot]);
  if (tenths > 0) d.stepsPerRevolution = 3600.0 / tenths;
  if (delay > 0) d.stepsPerSecond = 1000.0 / delay;
  // Needs both figures above, so a zero angle or delay also empties the two speeds; a zero gear
  // ratio empties the output speed alone.
  if (d.stepsPerRevolution && d.stepsPerSecond)
    d.motorRpm = *d.stepsPerSecond * 60 / *d.stepsPerRevolution;
  if (d.motorRpm && gear > 0) d.outputRpm = *d.motorRpm / gear;
  return d;
}

// Whole figures become JSON integers, 200 and not 200.0. Others keep their full precision, unlike
// the two decimals that Figure leaves for the text.
Json JsonFigure(const std::optional<double>& value) {
  if (!value) return nullptr;
  if (*value == std::floor(*value)) return static_cast<long long>(*value);
  return *value;
}

// A parameter's value in JSON: the resolution in degrees, the speed in baud.
Json JsonValue(const Parameter& p, int byte) {
  if (p.kind() == ParameterKind::StepAngle) {
    // Stored tenths: 20 gives the integer 2, and 18 falls through to 1.8.
    if (byte % 10 == 0) return byte / 10;
    return byte / 10.0;
  }
  // Codes other than 2 all give 9600 here, which is why ShowJson also gives the stored code.
  if (p.kind() == ParameterKind::BaudCode) return byte == 2 ? 2400 : 9600;
  return byte;
}

// Index 3 gives "4230". The index must be a single digit, as it is for the eight records.
std::string RecordAddress(int index) {
  return "42" + std::to_string(index) + "0";
}

// One row per phase, one column per output bit, highest bit first, as wide as the highest
// bit any phase uses.
std::vector<std::string> CoilDiagram(const std::vector<int>& values) {
  // Starts at 1 so that phases which are all 0 still get one column. A negative value counts as
  // having no bits set.
  int width = 1;
  for (int v : values)
    for (int bit = 7; bit >= 0; --bit)
      if (v >= 0 && (v >> bit & 1) && bit + 1 > width) width = bit + 1;
  std::vector<std::string> rows;
  // For the values 9 and 5 the width is 4, and the rows are "■··■" and "·■·■". Rows keep the order
  // of the values, so a row can be found by its phase index.
  for (int v : values) {
    std::string row;
    for (int bit = width - 1; bit >= 0; --bit) row += (v >= 0 && (v >> bit & 1)) ? "■" : "·";
    rows.push_back(row);
  }
  return rows;
}

// Counts bytes, not characters, so it suits plain ASCII columns; the coil diagram, whose signs
// take several bytes, stands last in its line and is not padded. Text longer than the width is
// left whole.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string ShowText(const Text& image, const LoadedImage& loaded) {
  const ParameterBlock& block = loaded.block;
  std::string out = "Image " + image + "\n";
  // The phases are collected in a pass of their own because the width of the diagram depends on
  // all of them, and it must be known before the first phase line is written.
  std::vector<int> phaseValues;
  for (const Parameter& p : ListedParameters(block))
    if (p.kind() == ParameterKind::PhasePattern) phaseValues.push_back(Byte(block, p));
  const std::vector<std::string> diagram = CoilDiagram(phaseValues);
  for (const Parameter& p : ListedParameters(block)) {
    const int byte = Byte(block, p);
    // The unit is the default note. The cases below replace it where the value needs explaining,
    // except the zero step angle, which keeps the unit and adds to it.
    std::string note = p.spec->unit;
    if (p.kind() == ParameterKind::PhasePattern) note = diagram[p.index];
    if (p.kind() == ParameterKind::PhaseCount && byte > 8)
      note = "more than 8: the dialogue asks for a new count";
    if (p.kind() == ParameterKind::BaudCode && byte != 2 && byte != 9)
      note = "baud (stored code " + std::to_string(byte) + ", shown as 9600)";
    if (p.kind() == ParameterKind::StepAngle && byte == 0) note += " (0: no step count)";
    if (p.kind() == ParameterKind::GearRatio && byte == 0) note = "(0: not a ratio)";
    std::string line = "  " + Padded(p.name, 12) + Padded(ValueText(p.kind(), byte), 7) + note;
    // A parameter with an empty note would otherwise end in the padding of its value column.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  const Derived d = Derive(block);
  const auto figure = [](const std::optional<double>& v, const std::string& unit) {
    return v ? Figure(*v) + unit : std::string("-");
  };
  out += "  " + Padded("steps per revolution", 22) + figure(d.stepsPerRevolution, "") + "\n";
  out += "  " + Padded("steps per second", 22) + figure(d.stepsPerSecond, "") + "\n";
  out += "  " + Padded("motor speed", 22) + figure(d.motorRpm, " rpm") + "\n";
  out += "  " + Padded("output speed", 22) + figure(d.outputRpm, " rpm") + "\n";
  std::string wrong;
  // Flags are looked at just for records that were found, hence the test of recordCount before the
  // index is used.
  for (int i = 0; i < EepromRecordCount; ++i)
    if (i < loaded.recordCount && loaded.wrongChecksum[i])
      wrong += (wrong.empty() ? "" : ", ") + RecordAddress(i);
  if (!wrong.empty())
    out += "Wrong checksum in record " + wrong + " (rebuilt when the image is written)\n";
  // With 5 records found this reads "Records 4250 to 4270 missing": the first absent index equals
  // the count.
  if (loaded.recordCount < EepromRecordCount)
    out += "Records " + RecordAddress(loaded.recordCount) + " to " +
           RecordAddress(EepromRecordCount - 1) + " missing\n";
  return out;
}

Json ParametersJson(const ParameterBlock& block) {
  // The JSON type keeps keys in the order of insertion, so the parameters come out as they are
  // listed.
  Json parameters = Json::object();
  for (const Parameter& p : ListedParameters(block))
    parameters[p.name] = JsonValue(p, Byte(block, p));
  return parameters;
}

Json ShowJson(const Text& image, const LoadedImage& loaded) {
  const ParameterBlock& block = loaded.block;
  const Derived d = Derive(block);
  Json json;
  json["image"] = image;
  json["parameters"] = ParametersJson(block);
  // The stored code, since the speed under "parameters" does not tell an odd code from 9.
  json["baud_code"] = SlotValue(block[Spec(ParameterKind::BaudCode).slot]);
  json["steps_per_revolution"] = JsonFigure(d.stepsPerRevolution);
  json["steps_per_second"] = JsonFigure(d.stepsPerSecond);
  json["motor_rpm"] = JsonFigure(d.motorRpm);
  json["output_rpm"] = JsonFigure(d.outputRpm);
  Json wrong = Json::array();
  for (int i = 0; i < loaded.recordCount; ++i)
    if (loaded.wrongChecksum[i]) wrong.push_back(RecordAddress(i));
  json["wrong_checksum_records"] = wrong;
  Json eeprom = Json::array();
  // The slots go out as they are stored, not converted, including those that belong to no
  // parameter.
  for (int s = 0; s < 64; ++s) eeprom.push_back(block[s]);
  json["eeprom"] = eeprom;
  return json;
}

// Whole content of a file, or of the input descriptor for "-".
std::string ReadAll(const VerbIo& io, const std::string& name) {
  // Comparing fd with io.in later tells whether the descriptor was opened here; the caller's input
  // must stay open.
  int fd = io.in;
  if (name != "-") {
    fd = ::openat(io.directoryFd, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw VerbError(name + ": " + SystemErrorText(errno));
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt a read before it got any data; that is no error, and the read is made
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno before the message is built.
      const int error = errno;
      if (fd != io.in) ::close(fd);
      throw VerbError((name == "-" ? std::string("standard input") : name) + ": " +
                      SystemErrorText(error));
    }
    // A read of 0 bytes is the end of the input. Shorter reads than the buffer are normal on a
    // pipe and do not end the loop.
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (fd != io.in) ::close(fd);
  return text;
}

// True when the file written on fd holds the same bytes as the file name.
bool SameContent(int fd, int directoryFd, const Text& name) {
  // The descriptor stands at the end of what was just written and need not be readable. Opening it
  // again through /proc gives a reading descriptor with its own position at the start.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int written = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  const int original = ::openat(directoryFd, name.c_str(), O_RDONLY | O_CLOEXEC);
  // If either file cannot be opened the answer is false, so the caller goes on and replaces the
  // file.
  bool same = written >= 0 && original >= 0;
  static char a[65536], b[65536];
  while (same) {
    const ssize_t n = ::read(written, a, sizeof a);
    if (n < 0) {
      same = false;
      break;
    }
    ssize_t got = 0;
    // A read may return less than asked for, so the original is read until it has matched the size
    // of this piece or ends. At the end of the written file n is 0, nothing is compared and `same`
    // keeps its value.
    while (got < n) {
      const ssize_t m = ::read(original, b + got, static_cast<std::size_t>(n - got));
      if (m <= 0) break;
      got += m;
    }
    if (got != n || std::memcmp(a, b, static_cast<std::size_t>(n)) != 0) same = false;
    if (n == 0) break;
  }
  if (same) {
    char extra;
    // So far the original is known to begin with the written bytes; it may still be longer. The
    // files are the same if no further byte follows.
    same = ::read(original, &extra, 1) == 0;
  }
  if (written >= 0) ::close(written);
  if (original >= 0) ::close(original);
  return same;
}

// The assignments made on the loaded block; the change lines of those that change a value.
std::vector<std::string> Assign(ParameterBlock& block, const std::vector<Assignment>& assignments) {
  std::vector<std::string> lines;
  for (const Assignment& a : assignments) {
    // Read before the slot is overwritten, as the change line needs both values.
    const int old = Byte(block, a.parameter);
    // Stored as the dialogue stores an accepted value, also when it is the same value: a
    // slot found as "0a" becomes "0A".
    block[a.parameter.slot] = ByteText(a.byte);
    // The slot has been stored by now, so an empty result does not prove that the block's text is
    // unchanged. Commit compares the files in that case.
    if (old == a.byte) continue;
    lines.push_back(a.parameter.name + ": " + Shown(a.parameter, old) + " -> " +
                    Shown(a.parameter, a.byte));
  }
  return lines;
}

void ReplaceWith(FileChannels& files, int directoryFd, const Text& image,
                 const ParameterBlock& block, const std::string& destination, bool keepIfSame) {
  try {
    // The callback fills the new file, and the image is read again for it, so image and
    // destination may be the same name: the old content must last until the callback is done.
    ReplaceFile(directoryFd, destination, [&](int fd) {
      WriteRebuiltImage(files, image, block, fd);
      // Compared after the writing and before the replacement. The exception leaves ReplaceFile
      // early, so the destination keeps its old file.
      if (keepIfSame && SameContent(fd, directoryFd, destination)) throw Unchanged{};
    });
  } catch (const Unchanged&) {
    throw;
  } catch (const FatalError& e) {
    throw VerbError(destination + ": " + e.what());
  }
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// set and apply after their checks: the result to where the options say.
int Commit(const VerbIo& io, FileChannels& files, const Text& image, const LoadedImage& loaded,
           const std::vector<Assignment>& assignments, const WriteOptions& options) {
  // A copy, so that the loaded values stay as they were read.
  ParameterBlock block = loaded.block;
  const std::vector<std::string> lines = Assign(block, assignments);
  // Tested before the output options, so a dry run writes no file and no image whichever of them
  // is given.
  if (options.dryRun) {
    Print(io.out,
          Joined(lines) + (lines.empty() ? "no parameter changes; " : "") +
              "dry run: nothing written\n",
          "standard output");
    return 0;
  }
  // Standard output carries the image itself here; the change lines go to standard error so that
  // they do not mix with it.
  if (options.output == "-") {
    try {
      WriteRebuiltImage(files, image, block, io.out);
    } catch (const FatalError& e) {
      throw VerbError(std::string("standard output: ") + e.what());
    }
    Print(io.err, Joined(lines), "standard error");
    return 0;
  }
  if (options.output) {
    // A separate output is written even when no value changes: the user asked for that file, so no
    // comparison is made.
    ReplaceWith(files, io.directoryFd, image, block, *options.output, false);
    Print(io.out, Joined(lines) + "wrote " + *options.output + "\n", "standard output");
    return 0;
  }
  // With no value changed the rebuilt image can still differ, for example where a checksum was
  // wrong or a slot held "0a". The comparison decides between leaving the image alone and
  // rewriting it.
  if (lines.empty()) {
    try {
      ReplaceWith(files, io.directoryFd, image, block, image, true);
    } catch (const Unchanged&) {
      Print(io.out, image + " unchanged: not rewritten\n", "standard output");
      return 0;
    }
    Print(io.out, "no parameter changes; " + image + " rewritten with its records rebuilt\n",
          "standard output");
    return 0;
  }
  ReplaceWith(files, io.directoryFd, image, block, image, false);
  Print(io.out, Joined(lines), "standard output");
  return 0;
}

// The image's phase count as the phase limit of the assignments.
int PhaseCount(const ParameterBlock& block) {
  // The stored count without the limit of ListedPhases: a 12 stays 12 for the checks of
  // assignments.
  return SlotValue(block[Spec(ParameterKind::PhaseCount).slot]);
}

// The name becomes a file name in batch's output directory. With "/" and a leading "." refused,
// names such as "a/b" and ".." cannot lead elsewhere; "A-01.b" is accepted.
bool ValidBoardName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

// Lines of the image other than its first eight data-EEPROM records, one after another.
class RestOfImage {
 public:
  // Holds its channel from here to the destructor, so `files` must outlive the object. Two objects
  // can read side by side, as each has its own channel.
  RestOfImage(FileChannels& files, const Text& name) : files_(files) {
    channel_ = files.FreeChannel();
    files.OpenFile(name, channel_, FileMode::Reading);
  }
  ~RestOfImage() { files_.CloseFile(channel_); }
  // Gives the next line that counts, or nothing once the file has ended.
  std::optional<Text> Next() {
    while (!ended_) {
      Text line;
      files_.ReadLine(channel_, line);
      // Noted before the line is returned: the last line is still handed out, and the following
      // call ends the sequence.
      ended_ = files_.AtEndOfFile(channel_);
      // Skipped records do not have to match in number between two images. A ninth record is
      // returned like any other line.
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
  // Data-EEPROM records skipped so far; it stops at EepromRecordCount.
  int records_ = 0;
};

bool SameRest(FileChannels& files, const Text& first, const Text& second) {
  try {
    RestOfImage a(files, first), b(files, second);
    for (;;) {
      const auto x = a.Next(), y = b.Next();
      // The optionals also differ when one file has ended and the other has not, so extra lines at
      // the end count as a difference. Past this test both hold the same line or both are empty.
      if (x != y) return false;
      if (!x) return true;
    }
  } catch (const FatalError& e) {
    // Either image can be the one that failed, so the verb is named and not a file.
    throw VerbError(std::string("diff: ") + e.what());
  }
}

}  // namespace

int ShowVerb(const VerbIo& io, const Text& image, bool json) {
  return Run(io, [&] {
    FileChannels files(io.directoryFd);
    const LoadedImage loaded = Load(files, image);
    Print(io.out, json ? ShowJson(image, loaded).dump(2) + "\n" : ShowText(image, loaded),
          "standard output");
    return 0;
  });
}

int GetVerb(const VerbIo& io, const Text& image, const std::string& name) {
  return Run(io, [&] {
    const auto parameter = FindParameter(name);
    // Settled before the image is opened, so a misspelt name is reported even if the image cannot
    // be read.
    if (!parameter) throw VerbError("unknown parameter '" + name + "'");
    FileChannels files(io.directoryFd);
    const LoadedImage loaded = Load(files, image);
    const int phases = PhaseCount(loaded.block);
    // Indexes start at 0: phase4 has index 3 and needs a count of at least 4. The slot of a phase
    // beyond the count is not shown as a value.
    if (parameter->kind() == ParameterKind::PhasePattern && parameter->index >= phases)
      throw VerbError(image + ": " + name + ": the image has " + std::to_string(phases) +
                      " phases");
    Print(io.out, ValueText(parameter->kind(), Byte(loaded.block, *parameter)) + "\n",
          "standard output");
    return 0;
  });
}

int SetVerb(const VerbIo& io, const Text& image, const std::vector<std::string>& texts,
            const WriteOptions& options) {
  return Run(io, [&] {
    std::vector<Assignment> assignments;
    for (const std::string& text : texts) {
      // Split at the first "=", so a further one belongs to the value and is judged by
      // ParseAssignment.
      const auto equals = text.find('=');
      if (equals == text.npos) throw VerbError("'" + text + "' is not an assignment NAME=VALUE");
      ParsedAssignment parsed = ParseAssignment(std::string_view(text).substr(0, equals),
                                                std::string_view(text).substr(equals + 1));
      // The first bad assignment ends the verb, whereas apply and batch collect theirs and report
      // them together.
      if (!parsed.assignment) throw VerbError(parsed.reason);
      assignments.push_back(*parsed.assignment);
    }
    FileChannels files(io.directoryFd);
    const LoadedImage loaded = Load(files, image);
    // The assignments are checked as a group and against the image's phase count, so this has to
    // wait for the load.
    if (auto refusal = CheckAssignments(assignments, PhaseCount(loaded.block)))
      throw VerbError(refusal->message);
    return Commit(io, files, image, loaded, assignments, options);
  });
}

int ExportVerb(const VerbIo& io, const Text& image) {
  return Run(io, [&] {
    FileChannels files(io.directoryFd);
    const LoadedImage loaded = Load(files, image);
    const ParameterBlock& block = loaded.block;
    std::string out = "# Parameters of " + image + ", as quendal-cfg apply reads them.\n";
    const int phases = ListedPhases(block);
    for (const Parameter& p : ListedParameters(block)) {
      const ParameterSpec& spec = *p.spec;
      // The phases share one description, written before phase1: "phase1 to phase4" for four
      // phases, plain "phase1" for one.
      if (p.kind() != ParameterKind::PhasePattern || p.index == 0) {
        std::string name = p.name;
        if (p.kind() == ParameterKind::PhasePattern)
          name = phases == 1 ? "phase1" : "phase1 to phase" + std::to_string(phases);
        std::string unit = spec.unit;
        out += "# " + name + ": " + spec.help + (unit.empty() ? "" : ", " + unit) + " (" +
               spec.accepts + ")\n";
      }
      const int byte = Byte(block, p);
      const std::string value = p.name + " = " + ValueText(p.kind(), byte);
      // A value that set would refuse is written as a comment. Otherwise apply would reject the
      // exported profile, or replace an odd stored code by the one its shown speed stands for.
      if (TakenBack(p, byte)) {
        out += value + "\n";
      } else if (p.kind() == ParameterKind::BaudCode) {
        out += "# " + value + ": stored code " + std::to_string(byte) +
               " is neither 2 (2400) nor 9 (9600); apply leaves it as it is\n";
      } else {
        out += "# " + value + ": stored value not one that set takes; apply leaves it as it is\n";
      }
    }
    Print(io.out, out, "standard output");
    return 0;
  });
}

int ApplyVerb(const VerbIo& io, const Text& image, const std::string& profileName,
              const WriteOptions& options) {
  return Run(io, [&] {
    const std::string shownName = profileName == "-" ? "standard input" : profileName;
    const Profile profile = ParseProfile(ReadAll(io, profileName));
    Refusals refused;
    for (const Refusal& r : profile.refusals)
      refused.messages.push_back(shownName + ":" + std::to_string(r.line) + ": " + r.message);
    // Thrown after all refusals are collected, so one run names each refused line of the profile.
    if (!refused.messages.empty()) throw refused;
    FileChannels files(io.directoryFd);
    const LoadedImage loaded = Load(files, image);
    // These refusals depend on the image, so they come after the load; the line kept in the
    // assignment still leads back to the profile.
    if (auto r = CheckAssignments(profile.assignments, PhaseCount(loaded.block)))
      throw VerbError(shownName + ":" + std::to_string(r->line) + ": " + r->message);
    return Commit(io, files, image, loaded, profile.assignments, options);
  });
}

int DiffVerb(const VerbIo& io, const Text& first, const Text& second, bool json) {
  return Run(io, [&] {
    FileChannels files(io.directoryFd);
    const LoadedImage a = Load(files, first), b = Load(files, second);
    // The larger count, so that a phase which only one image uses is still compared: with 4 and 6
    // phases, phase5 and phase6 are included.
    const int phases = std::max(ListedPhases(a.block), ListedPhases(b.block));
    std::vector<std::string> lines;
    Json changed = Json::object();
    std::set<int> parameterSlots;
    for (const Parameter& p : AllParameters()) {
      // Entered before the phase test below, so phase slots beyond the counts are in the set too
      // and have to be taken out after the loop.
      parameterSlots.insert(p.slot);
      if (p.kind() == ParameterKind::PhasePattern && p.index >= phases) continue;
      const int x = Byte(a.block, p), y = Byte(b.block, p);
      if (x == y) continue;
      lines.push_back(p.name + ": " + Shown(p, x) + " -> " + Shown(p, y));
      changed[p.name] = {{"from", JsonValue(p, x)}, {"to", JsonValue(p, y)}};
    }
    // Phase slots beyond both phase counts hold no parameter; they count with the others.
    for (int k = phases; k < 8; ++k)
      parameterSlots.erase(Spec(ParameterKind::PhasePattern).slot + k);
    Json otherSlots = Json::array();
    for (int s = 0; s < 64; ++s)
      if (!parameterSlots.count(s) && a.block[s] != b.block[s]) otherSlots.push_back(s);
    // Reads both images a second time, line by line, because the loaded blocks do not hold the
    // lines outside the data-EEPROM records.
    const bool sameRest = SameRest(files, first, second);
    if (json) {
      Json out;
      out["image1"] = first;
      out["image2"] = second;
      out["parameters"] = changed;
      out["other_eeprom_bytes_differ"] = !otherSlots.empty();
      out["other_eeprom_slots"] = otherSlots;
      out["rest_of_image_same"] = sameRest;
      Print(io.out, out.dump(2) + "\n", "standard output");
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
      Print(io.out, text, "standard output");
    }
    // The code tells of parameters alone; differences in other slots or in the rest of the image
    // are told in the output.
    return lines.empty() ? 0 : 1;
  });
}

int BatchVerb(const VerbIo& io, const Text& image, const std::string& boards,
              const std::string& outputDir, bool dryRun) {
  return Run(io, [&] {
    const CsvTable table = ParseCsv(ReadAll(io, boards));
    if (table.refusal)
      throw VerbError(boards + ":" + std::to_string(table.refusal->line) + ": " +
                      table.refusal->message);
    if (table.records.empty()) throw VerbError(boards + ": no header row");
    const CsvRecord& header = table.records.front();
    Refusals refused;
    const auto refuse = [&](int line, const std::string& message) {
      refused.messages.push_back(boards + ":" + std::to_string(line) + ": " + message);
    };
    // Stays -1 until a column "board" is found, which is then required before a row is read.
    int boardColumn = -1;
    std::set<std::string> columns;
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
      const std::string& name = header.fields[c];
      if (!columns.insert(name).second) refuse(header.line, "column " + name + " given twice");
      if (name == "board")
        boardColumn = static_cast<int>(c);
      else if (!FindParameter(name))
        refuse(header.line, "column " + name + ": unknown parameter");
    }
    if (boardColumn < 0) refuse(header.line, "no column board");
    // The rows are read by the header's columns, so a faulty header ends the verb before them;
    // going on would index a row with -1 if "board" is absent.
    if (!refused.messages.empty()) throw refused;

    FileChannels files(io.directoryFd);
    const LoadedImage loaded = Load(files, image);
    struct Row {
      std::string board;
      std::vector<Assignment> assignments;
    };
    std::vector<Row> rows;
    std::set<std::string> seen;
    for (std::size_t r = 1; r < table.records.size(); ++r) {
      const CsvRecord& record = table.records[r];
      // Must come before any field is used: the loops below index the row by the header's columns.
      if (record.fields.size() != header.fields.size()) {
        refuse(record.line, std::to_string(record.fields.size()) + " fields, the header has " +
                                std::to_string(header.fields.size()));
        continue;
      }
      Row row{record.fields[boardColumn], {}};
      // Compared after the fields, this count shows whether the row itself got a refusal.
      const std::size_t before = refused.messages.size();
      if (!ValidBoardName(row.board))
        refuse(record.line, "column board: '" + row.board +
                                "' is not a board name (letters, digits, . _ -, not "
                                "starting with .)");
      else if (!seen.insert(row.board).second)
        refuse(record.line, "column board: " + row.board + " given twice");
      for (std::size_t c = 0; c < header.fields.size(); ++c) {
        // An empty field is no assignment: the board keeps the template's value for that
        // parameter.
        if (static_cast<int>(c) == boardColumn || record.fields[c].empty()) continue;
        ParsedAssignment parsed = ParseAssignment(header.fields[c], record.fields[c]);
        if (!parsed.assignment) {
          refuse(record.line, "column " + header.fields[c] + ": " + parsed.reason);
          continue;
        }
        parsed.assignment->line = record.line;
        row.assignments.push_back(*parsed.assignment);
      }
      // The row is checked as a whole only if its fields were accepted; a check of an incomplete
      // set could give misleading messages.
      if (refused.messages.size() == before) {
        if (auto refusal = CheckAssignments(row.assignments, PhaseCount(loaded.block)))
          refuse(record.line, refusal->message);
      }
      // Refused rows are kept as well, which does no harm: the throw after the loop comes before
      // the rows are used.
      rows.push_back(std::move(row));
    }
    // The last point before anything is created, so one bad row keeps all boards from being
    // written.
    if (!refused.messages.empty()) throw refused;

    // A directory that exists already is fine. If the name belongs to something else, the first
    // file written under it fails and is reported.
    if (!dryRun && ::mkdirat(io.directoryFd, outputDir.c_str(), 0777) != 0 && errno != EEXIST)
      throw VerbError(outputDir + ": " + SystemErrorText(errno));
    std::string out;
    for (const Row& row : rows) {
      // Each board starts from the template's values, so no assignment carries over from the row
      // before.
      ParameterBlock block = loaded.block;
      const std::vector<std::string> lines = Assign(block, row.assignments);
      const std::string destination = outputDir + "/" + row.board + ".hex";
      // The template is read again for each board; it gives the lines around the rebuilt records.
      if (!dryRun) ReplaceWith(files, io.directoryFd, image, block, destination, false);
      std::string line = destination + ": ";
      if (lines.empty()) line += "as the template";
      for (std::size_t i = 0; i < lines.size(); ++i) line += (i ? ", " : "") + lines[i];
      out += line + "\n";
    }
    if (dryRun) out += "dry run: nothing written\n";
    Print(io.out, out, "standard output");
    return 0;
  });
}

}  // namespace quendal
