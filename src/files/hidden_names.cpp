#include "files/hidden_names.h"

#include "files/new_file.h"
#include "files/paths.h"
#include "text/fatal_error.h"

namespace quendal {

namespace {

constexpr std::string_view SuffixAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsSuffix(std::string_view text) {
  return text.size() == RandomSuffixLength &&
         text.find_first_not_of(SuffixAlphabet) == std::string_view::npos;
}

}  // namespace

std::string RandomSuffix() {
  unsigned char bytes[RandomSuffixLength];
  RandomBytes(bytes, sizeof bytes);
  std::string suffix;
  for (unsigned char b : bytes) suffix += SuffixAlphabet[b % SuffixAlphabet.size()];
  return suffix;
}

bool HasRandomSuffix(std::string_view name, std::string_view stem) {
  return name.starts_with(stem) && IsSuffix(name.substr(stem.size()));
}

bool EndsInRandomSuffix(std::string_view name) {
  return name.size() > RandomSuffixLength &&
         IsSuffix(name.substr(name.size() - RandomSuffixLength));
}

std::string TemporaryStem(const std::string& base) {
  std::string stem = ".";
  stem += base.substr(0, 200);
  stem += '.';
  return stem;
}

// Both systems' RemoveLeftoverTemporaries take many bases; these are the short forms.
void RemoveLeftoverTemporaries(int dirFd, const std::string& base) {
  RemoveLeftoverTemporaries(dirFd, std::vector<std::string>{base});
}

void RemoveLeftoverTemporariesBeside(int dirFd, const std::string& name) {
  const auto slash = name.find_last_of(NameSeparators);
  const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return;
  try {
    const FileDescriptor dir = OpenDirectory(dirFd, directory);
    RemoveLeftoverTemporaries(dir.Get(), base);
  } catch (const FatalError&) {
    // A folder that cannot be opened holds nothing this run could remove.
  }
}

}  // namespace quendal
