// The fixture of the verbs' tests: a scratch directory holding the sample image, set and
// get on it, and the checks that tests on both systems and on POSIX alone share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "verbs/verb_rig.h"
#include "verbs/verbs.h"

namespace quendal {

inline const Text Image = "QUEN-DAL.HEX";

class Verbs : public ::testing::Test {
 protected:
  void SetUp() override { rig.Write(Image, testing::SampleImage()); }

  testing::VerbRun Set(std::vector<std::string> assignments, WriteOptions options = {}) {
    return rig.Run([&](const VerbIo& io) { return SetVerb(io, Image, assignments, options); });
  }
  testing::VerbRun Get(const std::string& name) {
    return rig.Run(
        [&](const VerbIo& io) { return GetVerb(io, Image, std::vector<std::string>{name}); });
  }

  // set --output refused for what stands at `output`: one line naming the output and the
  // reason, without blocking, and nothing written (victim.hex, which the test wrote, kept);
  // out.hex is removed afterwards (made writable first: Windows removes no read-only file).
  void ExpectOutputRefused(const char* kind, const std::string& output, const std::string& reason) {
    namespace fs = std::filesystem;
    const auto before = rig.Names();
    const testing::VerbRun r = Set({"delay=20"}, {.output = output});
    EXPECT_EQ(r.code, 2) << kind;
    EXPECT_EQ(r.out, "") << kind;
    EXPECT_EQ(r.err, "quendal-cfg: " + output + ": " + reason + "\n") << kind;
    EXPECT_EQ(rig.Names(), before) << kind;
    EXPECT_EQ(rig.Read("victim.hex"), "victim") << kind;
    EXPECT_EQ(rig.Read(Image), testing::SampleImage()) << kind;
    std::error_code ignored;
    fs::permissions(rig.path / "out.hex", fs::perms::owner_write,
                    fs::perm_options::add | fs::perm_options::nofollow, ignored);
    fs::remove_all(rig.path / "out.hex");
  }

  // An image of an odd name through every verb that prints the name: JSON stays valid
  // (the name in it as `inJson`), text output stays one line per line.
  void ExpectNameKept(const char* kind, const std::string& name, const std::string& inJson) {
    rig.Write(name, testing::SampleImage());
    testing::VerbRun r = rig.Run([&](const VerbIo& io) { return ShowVerb(io, name, true); });
    ASSERT_EQ(r.code, 0) << kind << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["image"], inJson) << kind;
    r = rig.Run([&](const VerbIo& io) { return DiffVerb(io, name, Image, true); });
    ASSERT_EQ(r.code, 0) << kind << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["image1"], inJson) << kind;
    // The text forms: the name's control bytes escaped, the lines as many as without.
    r = rig.Run([&](const VerbIo& io) { return ShowVerb(io, name, false); });
    const testing::VerbRun plain =
        rig.Run([&](const VerbIo& io) { return ShowVerb(io, Image, false); });
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'),
              std::count(plain.out.begin(), plain.out.end(), '\n'))
        << kind;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << kind;
    const testing::VerbRun exported =
        rig.Run([&](const VerbIo& io) { return ExportVerb(io, name); });
    ASSERT_EQ(exported.code, 0) << kind;
    EXPECT_EQ(exported.out.find('\x1b'), std::string::npos) << kind;
    r = rig.Run([&](const VerbIo& io) { return ApplyVerb(io, Image, "-", {}); }, exported.out);
    EXPECT_EQ(r.code, 0) << kind << r.err;
    // An error about the file names it on one line.
    rig.Write(name, "no image\n");
    r = rig.Run([&](const VerbIo& io) { return ShowVerb(io, name, true); });
    EXPECT_EQ(r.code, 2) << kind;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << kind << r.err;
  }

  testing::VerbRig rig;
};

}  // namespace quendal
