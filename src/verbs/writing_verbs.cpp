// The verbs that write one image: set and apply, each all or nothing.
#include "verbs/profile.h"
#include "verbs/update.h"
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

int SetVerb(const VerbIo& io, const Text& image, const std::vector<std::string>& texts,
            const WriteOptions& options, const Wiring& wiring) {
  return WithErrorsReported(io, [&] {
    std::vector<Assignment> assignments;
    for (const std::string& text : texts) {
      const auto equals = text.find('=');
      if (equals == text.npos) throw VerbError("'" + text + "' is not an assignment NAME=VALUE");
      ParsedAssignment parsed = ParseAssignment(std::string_view(text).substr(0, equals),
                                                std::string_view(text).substr(equals + 1));
      if (!parsed.assignment) throw VerbError(parsed.reason);
      assignments.push_back(*parsed.assignment);
    }
    return Update(io, image, assignments, options, wiring, [](int) { return std::string(); });
  });
}

int ApplyVerb(const VerbIo& io, const Text& image, const std::string& profileName,
              const WriteOptions& options, const Wiring& wiring) {
  return WithErrorsReported(io, [&] {
    const std::string shownName = profileName == "-" ? "standard input" : profileName;
    const Profile profile = ParseProfile(ReadAll(io, profileName));
    Refusals refused;
    for (const Refusal& r : profile.refusals)
      refused.messages.push_back(shownName + ":" + std::to_string(r.line) + ": " + r.message);
    if (!refused.messages.empty()) throw refused;
    return Update(io, image, profile.assignments, options, wiring,
                  [&](int line) { return shownName + ":" + std::to_string(line) + ": "; });
  });
}

}  // namespace quendal
