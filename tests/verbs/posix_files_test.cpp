// The verbs on what POSIX file systems have and Windows' have not: symbolic links, FIFOs,
// permission bits, and names that are any bytes but NUL and '/'.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "verbs/verb_rig.h"
#include "verbs/verbs.h"
#include "verbs/verbs_fixture.h"

namespace quendal {
namespace {

using testing::SampleImage;
using testing::VerbRun;
using testing::WithSlot;

// The permission bits of a file in the scratch directory.
unsigned ModeOf(const testing::VerbRig& rig, const std::string& name) {
  struct stat st {};
  ::stat((rig.path / name).c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(Verbs, SetFollowsALinkAndKeepsTheModeAsTheDialogueDoes) {
  rig.Write("real.hex", SampleImage());
  std::filesystem::remove(rig.path / Image);
  std::filesystem::create_symlink("real.hex", rig.path / Image);
  ::chmod((rig.path / "real.hex").c_str(), 0640);
  const VerbRun r = Set({"delay=20"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(rig.path / Image));
  EXPECT_EQ(rig.Read("real.hex"), WithSlot(SampleImage(), 10, "14"));
  EXPECT_EQ(ModeOf(rig, "real.hex"), 0640u);
  EXPECT_EQ(rig.Names(), (std::vector<std::string>{Image, "real.hex"}));
}

// An output is never written through a link, nor opened where it is a FIFO (which would
// block until a reader came).
TEST_F(Verbs, OutputsRefuseLinksAndFifos) {
  namespace fs = std::filesystem;
  rig.Write("victim.hex", "victim");
  const char* const link = "a symbolic link: an output is never written through one";
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"link", [&] { fs::create_symlink("victim.hex", rig.path / "out.hex"); }},
      {"dangling link", [&] { fs::create_symlink("gone.hex", rig.path / "out.hex"); }},
      {"link to the image", [&] { fs::create_symlink(Image, rig.path / "out.hex"); }},
  };
  for (const auto& [kind, make] : cases) {
    make();
    ExpectOutputRefused(kind, "out.hex", link);
  }
  EXPECT_FALSE(rig.Exists("gone.hex"));
  ASSERT_EQ(::mkfifo((rig.path / "out.hex").c_str(), 0644), 0);
  ExpectOutputRefused("FIFO", "out.hex", "not a regular file");
}

// Names that Windows' file systems cannot hold: bytes that are not UTF-8 (as U+FFFD in
// JSON), and control characters.
TEST_F(Verbs, OddNamesKeepJsonValidAndLinesWhole) {
  ExpectNameKept("Latin-1", "\xe9t\xe9.hex", "\xef\xbf\xbdt\xef\xbf\xbd.hex");
  ExpectNameKept("newline", "new\nline.hex", "new\nline.hex");
  ExpectNameKept("escape", "\x1b]0;x\x07.hex", "\x1b]0;x\x07.hex");
}

}  // namespace
}  // namespace quendal
