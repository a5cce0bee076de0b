// Names of the hidden files and folders that runs make beside the user's files: random, so
// that no other run picks the same at the same moment, and recognisable, so that a clean-up
// touches nothing else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quendal {

inline constexpr std::size_t RandomSuffixLength = 6;

// Six ASCII letters and digits from the system's random source.
std::string RandomSuffix();

// True when name is `stem` followed by a suffix RandomSuffix can make.
bool HasRandomSuffix(std::string_view name, std::string_view stem);
// True when name ends in such a suffix after at least one other character.
bool EndsInRandomSuffix(std::string_view name);

// The stem of the staging folders in which a run makes many files to put them in place
// together: ".quendal-staging." and a random suffix.
inline constexpr std::string_view StagingStem = ".quendal-staging.";

// The stem of the hidden temporary files made for `base`: ".BASE." (BASE cut to 200 bytes,
// so that the whole name stays within any file system's limit).
std::string TemporaryStem(const std::string& base);

// Fills the bytes from the system's random source; where it fails, from a generator
// seeded by the clock and the process, which is enough for names retried on collision.
void RandomBytes(unsigned char* bytes, std::size_t count);

}  // namespace quendal
