// The verbs that write one image: set and apply, each all or nothing.
#include <algorithm>

#include "verbs/profile.h"
#include "verbs/update.h"
#include "verbs/verb_support.h"
#include "verbs/verbs.h"

namespace quendal {

// The command line gives no line numbers, so the first bad assignment ends the verb with one
// error. All of them are parsed before Update is called, so a bad last one also keeps the earlier
// ones from being applied.
int SetVerb(const VerbIo& io, const Text& image, const std::vector<std::string>& texts,
            const WriteOptions& options, const Wiring& wiring) {
  return WithErrorsReported(io, [&] {
    std::vector<Assignment> assignments;
    for (const std::string& text : texts) {
      // The split is at the first '=', so "a=b=c" gives the name "a" and the value "b=c", and
      // "gear=" hands ParseAssignment an empty value.
      const auto equals = text.find('=');
      if (equals == text.npos)
        throw VerbError("'" + Echoed(text) + "' is not an assignment NAME=VALUE");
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
    const Profile profile = ParseProfile(ReadAll(io, profileName, ProfileLimit));
    // Every bad line at once: those the profile's text refuses, and those the image's
    // phase count or another line refuses.
    std::vector<Refusal> refusals = profile.refusals;
    {
      // The image is loaded here just for its phase count, which the assignments are checked
      // against. Update is given the image's name, not this block.
      FileChannels files(io.directoryFd);
      const std::vector<Refusal> more =
          AssignmentRefusals(profile.assignments, PhaseCount(LoadForVerb(files, image).block));
      refusals.insert(refusals.end(), more.begin(), more.end());
    }
    // Stable, so that two refusals of one line keep the order they were gathered in: the profile's
    // own first, then those from AssignmentRefusals.
    std::stable_sort(refusals.begin(), refusals.end(),
                     [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
    Refusals refused;
    for (const Refusal& r : refusals)
      refused.messages.push_back(shownName + ":" + std::to_string(r.line) + ": " + r.message);
    if (!refused.messages.empty()) throw refused;
    // Reached only with no refusal left. The function turns a line number into a prefix such as
    // "p.txt:7: ".
    return Update(io, image, profile.assignments, options, wiring,
                  [&](int line) { return shownName + ":" + std::to_string(line) + ": "; });
  });
}

}  // namespace quendal
