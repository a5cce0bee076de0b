// What the verbs share: their error type and the one way an error is reported, the image
// loaded with its message, the parameters an image lists and their texts.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/files.h"
#include "image/image_reader.h"
#include "params/parameters.h"
#include "text/program.h"
#include "verbs/phase_table.h"
#include "verbs/verbs.h"

namespace quendal {

using Json = nlohmann::ordered_json;

// An error of a verb: its message names the file and the reason.
class VerbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Several refused lines, each reported on its own line.
struct Refusals {
  std::vector<std::string> messages;
};

// Runs the body of a verb: its errors become one line "quendal-cfg: ..." each on the error
// descriptor and exit code Failed.
int WithErrorsReported(const VerbIo& io, const std::function<int()>& body);

// Writes a verb's output to fd; a failed write (a full device) is a VerbError naming `what`.
void WriteOutput(int fd, const std::string& text, const char* what);

// An image refusal's message without the dialogue's ending.
std::string ImageMessage(const ImageError& e);
// The image loaded for a verb; its refusal or file error as a VerbError with the image's
// message.
LoadedImage LoadForVerb(FileChannels& files, const Text& image, const LoadOptions& options = {});

// The byte stored in a parameter's slot.
int SlotByte(const ParameterBlock& block, const Parameter& p);
// The image's phase count as stored, and as listed (phase1 to phaseN, N at most 8).
int PhaseCount(const ParameterBlock& block);
int ListedPhases(const ParameterBlock& block);
std::vector<Parameter> ListedParameters(const ParameterBlock& block);
// The phase count as stored and the phases it lists.
PhaseTable PhaseTableOf(const ParameterBlock& block);

// A value as a change line shows it; a speed code other than 2 or 9 with its code.
std::string Shown(const Parameter& p, int byte);
// A parameter's value in JSON: the resolution in degrees, the speed in baud.
Json JsonValue(const Parameter& p, int byte);
// A JSON document as the verbs print it, with its line end: bytes of a name that are not
// UTF-8 are written as U+FFFD, so that the output is always valid JSON.
std::string JsonText(const Json& json);

// The address of data-EEPROM record `index` (0 to 7), "4200" to "4270".
std::string RecordAddress(int index);

// Each line followed by a line end.
std::string Joined(const std::vector<std::string>& lines);

// The most a profile (apply) and a board table (batch) may hold: far more than any real
// one, and a bound on what an endless stream on standard input costs.
inline constexpr std::uint64_t ProfileLimit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t TableLimit = std::uint64_t{16} << 20;

// Whole content of a file, or of the input descriptor for "-", at most `limit` bytes: more
// is a VerbError "NAME: more than 1 MiB", read no further.
std::string ReadAll(const VerbIo& io, const std::string& name, std::uint64_t limit = TableLimit);

}  // namespace quendal
