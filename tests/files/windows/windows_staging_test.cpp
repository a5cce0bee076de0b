// The staging folder of batch on Windows, run under wine: files made in a hidden folder and
// moved out over what stands at their names, what those names hold, and the clean-up of
// folders that killed runs left.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/hidden_names.h"
#include "files/staging.h"
#include "windows_folder.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;

class WindowsStaging : public WindowsFolder {
 protected:
  // A file made in the staging folder with these bytes, finished.
  static void Stage(StagingFolder& staging, const std::string& name, const std::string& bytes,
                    const KeptOfFile* replacing = nullptr) {
    FileDescriptor fd = staging.Create(name, replacing);
    WriteToDescriptor(fd.Get(), bytes);
    staging.Finish(std::move(fd), replacing);
  }
};

TEST_F(WindowsStaging, FilesMoveOutOverTheOldOnesAndTheFolderGoes) {
  Write("old.hex", "old");
  ASSERT_TRUE(::SetFileAttributesW((path_ / "old.hex").c_str(), FILE_ATTRIBUTE_HIDDEN));
  const StagingTarget old = LookAtTarget(dir_.Get(), "old.hex");
  ASSERT_EQ(old.kind, StagingTarget::Kind::Regular);
  {
    StagingFolder staging(dir_.Get());
    EXPECT_TRUE(HasRandomSuffix(staging.Name(), StagingStem)) << staging.Name();
    EXPECT_TRUE(Attributes(staging.Name()) & FILE_ATTRIBUTE_HIDDEN);
    Stage(staging, "new.hex", "new");
    Stage(staging, "old.hex", "replaced", &old.kept);
    Stage(staging, "left.hex", "never moved out");
    // A name taken in the folder is never opened again.
    EXPECT_THROW(staging.Create("new.hex", nullptr), FatalError);
    EXPECT_EQ(Names(staging.Name()), (std::vector<std::string>{"left.hex", "new.hex", "old.hex"}));
    staging.MoveOut("new.hex");
    staging.MoveOut("old.hex");
    EXPECT_EQ(FlushDirectory(dir_.Get()), 0);
    EXPECT_THROW(staging.MoveOut("missing.hex"), FatalError);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"new.hex", "old.hex"}));
  EXPECT_EQ(Read("new.hex"), "new");
  EXPECT_EQ(Read("old.hex"), "replaced");
  EXPECT_TRUE(Attributes("old.hex") & FILE_ATTRIBUTE_HIDDEN) << "the replaced file's attribute";
  EXPECT_FALSE(Attributes("new.hex") & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(WindowsStaging, TargetsAreTold) {
  Write("plain.hex", "bytes");
  Write("readonly.hex", "bytes");
  ASSERT_TRUE(::SetFileAttributesW((path_ / "readonly.hex").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(MakeDirectory(dir_.Get(), "folder.hex"), 0);
  using Kind = StagingTarget::Kind;
  const struct {
    const char* name;
    Kind kind;
    int error;
  } cases[] = {
      {"missing.hex", Kind::Missing, 0},       {"plain.hex", Kind::Regular, 0},
      {"readonly.hex", Kind::Regular, EACCES}, {"folder.hex", Kind::Directory, 0},
      {"gone/missing.hex", Kind::Missing, 0},
  };
  for (const auto& c : cases) {
    const StagingTarget target = LookAtTarget(dir_.Get(), c.name);
    EXPECT_EQ(target.kind, c.kind) << c.name;
    EXPECT_EQ(target.error, c.error) << c.name;
  }
  // The identity is the file's, as the name leads to it.
  EXPECT_EQ(LookAtTarget(dir_.Get(), "plain.hex").identity.inode,
            IdentityOfName(dir_.Get(), "plain.hex")->inode);
}

TEST_F(WindowsStaging, SameBytesAndTheScratchFile) {
  Write("target.hex", "the same bytes");
  StagingFolder staging(dir_.Get());
  const struct {
    const char* bytes;
    bool same;
  } cases[] = {
      {"the same bytes", true}, {"the same byte", false}, {"the same bytes!", false}, {"", false}};
  for (const auto& c : cases) {
    FileDescriptor fd = staging.Scratch();
    WriteToDescriptor(fd.Get(), c.bytes);
    EXPECT_EQ(staging.SameAsTarget(fd.Get(), "target.hex"), c.same) << c.bytes;
    EXPECT_FALSE(staging.SameAsTarget(fd.Get(), "missing.hex")) << c.bytes;
  }
  // Scratch files are gone once closed; a discarded file is gone at once.
  FileDescriptor fd = staging.Create("board.hex", nullptr);
  WriteToDescriptor(fd.Get(), "the same bytes");
  EXPECT_TRUE(staging.SameAsTarget(fd.Get(), "target.hex"));
  fd.Reset();
  staging.Discard("board.hex");
  EXPECT_EQ(Names(staging.Name()), std::vector<std::string>{});
}

TEST_F(WindowsStaging, LeftoversOfKilledRunsGoButNotALiveRunsNorWhatHoldsMore) {
  std::optional<StagingFolder> live(std::in_place, dir_.Get());
  Stage(*live, "a.hex", "live");
  const std::string killed = ".quendal-staging.Killed", deeper = ".quendal-staging.Deeper";
  for (const std::string& folder : {killed, deeper, std::string(".quendal-staging.mine")}) {
    ASSERT_EQ(MakeDirectory(dir_.Get(), folder), 0);
    Write(folder + "/a.hex", "left");
  }
  ASSERT_TRUE(::SetFileAttributesW((path_ / killed / "a.hex").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(MakeDirectory(dir_.Get(), deeper + "/inner"), 0);
  RemoveLeftoverStaging(dir_.Get());
  std::vector<std::string> expected{deeper, ".quendal-staging.mine", live->Name()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(Names(live->Name()), std::vector<std::string>{"a.hex"});
  EXPECT_EQ(Names(deeper), std::vector<std::string>{"inner"}) << "its files go, its folder stays";
  // Once the run has ended, nothing of its folder is left.
  live.reset();
  RemoveLeftoverStaging(dir_.Get());
  EXPECT_EQ(Names(), (std::vector<std::string>{deeper, ".quendal-staging.mine"}));
}

}  // namespace
}  // namespace quendal
