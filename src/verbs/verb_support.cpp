#include "verbs/verb_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace quendal {

namespace {

void Report(int fd, const std::string& message) {
  try {
    WriteToDescriptor(fd, ProgramLine(message));
  } catch (const FatalError&) {
    // Nowhere left to say it; the exit code still tells.
  }
}

}  // namespace

int WithErrorsReported(const VerbIo& io, const std::function<int()>& body) {
  try {
    return body();
  } catch (const VerbError& e) {
    Report(io.err, e.what());
  } catch (const Refusals& r) {
    for (const std::string& m : r.messages) Report(io.err, m);
  } catch (const FatalError& e) {
    Report(io.err, SystemReason(e));
  } catch (const std::bad_alloc&) {
    Report(io.err, "out of memory");
  } catch (const std::exception& e) {
    Report(io.err, e.what());
  }
  return exit_code::Failed;
}

void WriteOutput(int fd, const std::string& text, const char* what) {
  try {
    WriteToDescriptor(fd, text);
  } catch (const FatalError& e) {
    throw VerbError(std::string("write error on ") + what + ": " + SystemReason(e));
  }
}

std::string ImageMessage(const ImageError& e) {
  std::string message = e.what();
  const std::string ending = ", program aborted!";
  if (message.ends_with(ending)) message.resize(message.size() - ending.size());
  return message;
}

LoadedImage LoadForVerb(FileChannels& files, const Text& image, const LoadOptions& options) {
  try {
    return LoadImage(files, image, options);
  } catch (const ImageError& e) {
    throw VerbError(ImageMessage(e));
  } catch (const FatalError& e) {
    throw VerbError(image + ": " + SystemReason(e));
  }
}

int SlotByte(const ParameterBlock& block, const Parameter& p) {
  return SlotValue(block[p.slot]);
}

// Phases listed for an image: phase1 to phaseN, N the phase count up to 8.
int ListedPhases(const ParameterBlock& block) {
  const int n = SlotValue(block[Definition(ParameterKind::PhaseCount).slot]);
  return n < 0 ? 0 : n > 8 ? 8 : n;
}

std::vector<Parameter> ListedParameters(const ParameterBlock& block) {
  std::vector<Parameter> listed;
  const int phases = ListedPhases(block);
  for (const Parameter& p : AllParameters())
    if (p.kind() != ParameterKind::PhasePattern || p.index < phases) listed.push_back(p);
  return listed;
}

PhaseTable PhaseTableOf(const ParameterBlock& block) {
  PhaseTable table{PhaseCount(block), {}};
  for (const Parameter& p : ListedParameters(block))
    if (p.kind() == ParameterKind::PhasePattern) table.entries.push_back(SlotByte(block, p));
  return table;
}

// A value as a change line shows it; a speed code other than 2 or 9 with its code.
std::string Shown(const Parameter& p, int byte) {
  std::string text = ValueText(p.kind(), byte);
  if (p.definition->form == ValueForm::Speed && !IsSpeedCode(byte))
    text += " (code " + std::to_string(byte) + ")";
  return text;
}

// A parameter's value in JSON: the resolution in degrees, the speed in baud.
Json JsonValue(const Parameter& p, int byte) {
  if (p.kind() == ParameterKind::StepAngle) {
    if (byte % 10 == 0) return byte / 10;
    return byte / 10.0;
  }
  if (p.definition->form == ValueForm::Speed) return std::stoi(SpeedOfCode(byte));
  return byte;
}

std::string JsonText(const Json& json) {
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string RecordAddress(int index) {
  return "42" + std::to_string(index) + "0";
}

// Whole content of a file, or of the input descriptor for "-", at most `limit` bytes.
std::string ReadAll(const VerbIo& io, const std::string& name, std::uint64_t limit) {
  const std::string shown = name == "-" ? std::string("standard input") : name;
  FileDescriptor opened;
  if (name != "-") {
    opened = FileDescriptor(::openat(io.directoryFd, name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!opened.Valid()) throw VerbError(name + ": " + std::strerror(errno));
  }
  try {
    return ReadBounded(name == "-" ? io.in : opened.Get(), limit);
  } catch (const FatalError& e) {
    throw VerbError(shown + ": " + SystemReason(e));
  }
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The image's phase count as the phase limit of the assignments.
int PhaseCount(const ParameterBlock& block) {
  return SlotValue(block[Definition(ParameterKind::PhaseCount).slot]);
}

}  // namespace quendal
