#include "verbs/verbs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "files/files.h"
#include "files/system_error.h"
#include "image/image_lock.h"
#include "verbs/verb_rig.h"
#include "verbs/verb_support.h"
#include "verbs/verbs_fixture.h"

namespace quendal {
namespace {

using testing::EntryNames;
using testing::SampleImage;
using testing::VerbRun;
using testing::WithSlot;

TEST_F(Verbs, GetPrintsTheValueAsSetTakesIt) {
  // The value alone on a line, in the form that set accepts: byte 18 in the resolution slot comes
  // out as 1.8.
  const std::pair<const char*, const char*> cases[] = {
      {"phases", "4\n"}, {"phase1", "9\n"}, {"phase4", "10\n"}, {"resolution", "1.8\n"},
      {"delay", "10\n"}, {"gear", "1\n"},   {"baud", "9600\n"},
  };
  for (auto [name, value] : cases) {
    const VerbRun r = Get(name);
    EXPECT_EQ(r.code, 0) << name << r.err;
    EXPECT_EQ(r.out, value) << name;
  }
  // phase5 is a known name but lies beyond the image's count of 4, while speed is no name at all.
  // The caller sees the same for both: code 2 and nothing on standard output.
  for (const char* name : {"phase5", "speed"}) {
    const VerbRun r = Get(name);
    EXPECT_EQ(r.code, 2) << name;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quendal-cfg: ", 0), 0u) << r.err;
  }
}

TEST_F(Verbs, SetChangesTheSlotsAndReportsEachChange) {
  const VerbRun r = Set({"delay=20", "resolution=.9", "baud=2400", "gear=1"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Change lines show the new value as typed (.9) beside the old one as get prints it, and leave
  // out gear, which was 1 already.
  EXPECT_EQ(r.out, "delay: 10 -> 20\nresolution: 1.8 -> .9\nbaud: 9600 -> 2400\n");
  // Expected bytes: delay 20 is hex 14, resolution .9 is nine tenths, baud 2400 is code 2.
  // Comparing the whole file also proves that nothing else moved.
  std::string expected = WithSlot(SampleImage(), 10, "14");
  expected = WithSlot(expected, 6, "09");
  expected = WithSlot(expected, 8, "02");
  EXPECT_EQ(rig.Read(Image), expected);
  EXPECT_EQ(Get("delay").out, "20\n");
}

TEST_F(Verbs, SetIsAllOrNothing) {
  // The rows that begin with delay=20 show that a good value is held back with the bad one.
  // phases=2 with phase3=7 is judged by the new count of 2, not by the image's 4.
  const std::vector<std::vector<std::string>> refused = {
      {"delay=20", "gear=0"},
      {"delay=20", "phase5=1"},
      {"delay=20", "delay=30"},
      {"delay=20", "nosuch=1"},
      {"delay=20", "delay"},
      {"phases=2", "phase3=7"},
      {"resolution=.04"},
      {"delay=-1"},
      {"delay="},
  };
  for (const auto& assignments : refused) {
    const VerbRun r = Set(assignments);
    EXPECT_EQ(r.code, 2) << assignments.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(rig.Read(Image), SampleImage()) << assignments.back();
    // Nor is an output file made, nor a temporary file left.
    EXPECT_EQ(Set(assignments, {.output = "copy.hex"}).code, 2);
    EXPECT_EQ(rig.Names(), std::vector<std::string>{Image}) << assignments.back();
  }
  EXPECT_NE(Set({"delay=300"}).err.find("accepted 0 to 255"), std::string::npos);
}

// The image replaced, a file written and standard output all get the same result: the
// image with the digits of the changed bytes and their lines' checksums replaced, every
// other byte as it was.
TEST_F(Verbs, EveryDestinationGetsTheSameResult) {
  // Drops only the CR of each pair, which leaves LF line ends; the loop stops when no pair is
  // left.
  const auto withoutCr = [](std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  const std::string changed = WithSlot(WithSlot(SampleImage(), 10, "14"), 21, "03");
  // Under an extended linear address, 0x14200: not the data EEPROM, kept as it is.
  const std::string decoy = ":020000040001F9\r\n:10421000090000000A00000000000000000000008B\r\n";
  // The decoy record's low address digits are 4210, the same as those of the record with slots 8
  // to 15, so code that ignored the extended address would edit it. It goes in before the
  // end-of-file record, since what follows that record is not part of the image's content.
  const auto beforeEnd = [](std::string image, const std::string& lines) {
    return image.insert(image.find(":00000001FF"), lines);
  };
  // A slot that no parameter uses, in lower case: kept as found.
  const std::pair<std::string, std::string> cases[] = {
      {SampleImage(), changed},
      {withoutCr(SampleImage()), withoutCr(changed)},
      {WithSlot(SampleImage(), 40, "0a"), WithSlot(changed, 40, "0a")},
      {beforeEnd(SampleImage(), decoy), beforeEnd(changed, decoy)},
  };
  const std::vector<std::string> assignments = {"delay=20", "phase1=3"};
  for (const auto& [image, expected] : cases) {
    // The last Set of a pass replaces the image, so each case writes its own again.
    rig.Write(Image, image);
    // With - the image itself goes to standard output, which is why the change lines move to
    // standard error.
    const VerbRun out = Set(assignments, {.output = "-"});
    ASSERT_EQ(out.code, 0) << out.err;
    // phase1=3 drives both ends of winding B: the verdict and the warning go to standard
    // error with the change lines.
    EXPECT_EQ(out.err,
              "delay: 10 -> 20\nphase1: 9 -> 3\n"
              "sequence: both ends of one winding on (a short through the driver, or no "
              "field): phase1 (B)\n"
              "quendal-cfg: warning: the phase table has faults: both ends of one winding on "
              "(a short through the driver, or no field): phase1 (B)\n");
    EXPECT_EQ(out.out, expected);
    // From the second case on copy.hex exists already, so this also covers overwriting a plain
    // file.
    EXPECT_EQ(Set(assignments, {.output = "copy.hex"}).code, 0);
    EXPECT_EQ(rig.Read("copy.hex"), out.out);
    EXPECT_EQ(Set(assignments).code, 0);
    EXPECT_EQ(rig.Read(Image), out.out);
  }
}

TEST_F(Verbs, SetToTheSameValuesLeavesTheFileUntouched) {
  const auto before = rig.Identity(Image);
  ASSERT_TRUE(before);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const VerbRun r = Set({"delay=10", "baud=9600"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("unchanged"), std::string::npos) << r.out;
  EXPECT_EQ(rig.Identity(Image), before) << "the same file, neither replaced nor rewritten";
}

TEST_F(Verbs, SetRewritesOnlyForAChangeOrAChecksumRepair) {
  // A lower-case digit in a parameter slot, set to the same value: nothing changes.
  const std::string lower = WithSlot(SampleImage(), 10, "0a");
  // 0a and 0A are the same byte, so the value does not change and the digit is not brought to
  // upper case either.
  rig.Write(Image, lower);
  VerbRun r = Set({"delay=10"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "QUEN-DAL.HEX unchanged: not rewritten\n");
  EXPECT_EQ(rig.Read(Image), lower);
  // A wrong checksum in a data-EEPROM line is repaired, and named.
  std::string wrong = SampleImage();
  // The third data-EEPROM record, slots 16 to 23. Its checksum stands 41 characters in, after the
  // colon, 8 digits of length, address and type, and 32 of data. The low byte of the record's sum
  // is hex 8A, and 100 less 8A is 76, the value reported below.
  const std::size_t at = wrong.find(":10422000");
  wrong.replace(at + 41, 2, "00");
  rig.Write(Image, wrong);
  // The delay is 10 already, so the repair alone is the reason for this rewrite.
  r = Set({"delay=10"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "line 7: wrong checksum 00 repaired to 76\n");
  EXPECT_EQ(rig.Read(Image), SampleImage());
}

TEST_F(Verbs, DryRunAndOutputLeaveTheImageAlone) {
  VerbRun r = Set({"delay=20"}, {.dryRun = true, .output = {}});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "delay: 10 -> 20\ndry run: nothing written\n");
  EXPECT_EQ(rig.Read(Image), SampleImage());

  r = Set({"delay=20"}, {.output = "-"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, WithSlot(SampleImage(), 10, "14"));
  EXPECT_EQ(r.err, "delay: 10 -> 20\n");
  EXPECT_EQ(rig.Read(Image), SampleImage());

  // With an output file the result is always written, also when nothing changed.
  r = Set({"delay=10"}, {.output = "copy.hex"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(rig.Read("copy.hex"), SampleImage());
  EXPECT_EQ(rig.Read(Image), SampleImage());
}

// An output is never written through what stands at its name: each kind is refused with
// one line naming the output and the reason, and nothing is written.
TEST_F(Verbs, OutputsRefuseWhatIsNotAPlainFileTheyMayWrite) {
  namespace fs = std::filesystem;
  rig.Write("victim.hex", "victim");
  fs::create_directory(rig.path / "out.hex");
  ExpectOutputRefused("directory", "out.hex", "Is a directory");
  rig.Write("out.hex", "old");
  fs::permissions(rig.path / "out.hex", fs::perms::owner_read);
  ExpectOutputRefused("read-only file", "out.hex", "Permission denied");
  // In the system's own words, which differ between systems.
  ExpectOutputRefused("name too long", std::string(300, 'x'), SystemOwnText(ENAMETOOLONG));
  ExpectOutputRefused("below a file", "victim.hex/out.hex", "Not a directory");
  ExpectOutputRefused("two below a file", "victim.hex/sub/out.hex", "Not a directory");
  ExpectOutputRefused("in a missing folder", "missing/sub/out.hex", "No such file or directory");
}

// Hidden copies that killed runs left beside an output go; a live run's stays.
TEST_F(Verbs, AnOutputsFolderLosesWhatKilledRunsLeft) {
  namespace fs = std::filesystem;
  fs::create_directory(rig.path / "out");
  rig.Write("out/.board.hex.Kill3d", "left");
  rig.Write("out/.board.hex.LiVe00", "live");
  rig.Write("out/.other.hex.Kill3d", "another file's");
  int error = 0;
  const FileDescriptor live = OpenForReading(rig.fd, "out/.board.hex.LiVe00", error);
  ASSERT_TRUE(live.Valid()) << error;
  ASSERT_TRUE(TryLockOpenFile(live.Get()));
  const VerbRun r = Set({"delay=20"}, {.output = "out/board.hex"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(EntryNames(rig.path / "out"),
            (std::vector<std::string>{".board.hex.LiVe00", ".other.hex.Kill3d", "board.hex"}));
}

TEST_F(Verbs, AnImageBeingUpdatedByAnotherRunIsNotReplaced) {
  // Held to the end of the test by an object in the same process, which stands for the other run.
  const ImageLock other(rig.fd, Image);
  VerbRun r = Set({"delay=20"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "quendal-cfg: QUEN-DAL.HEX is being updated by another run\n");
  r = rig.Run([](const VerbIo& io) { return ApplyVerb(io, Image, "-", {}); }, "delay = 20\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("being updated by another run"), std::string::npos) << r.err;
  // An output file that is the image by another name is the image.
  r = Set({"delay=20"}, {.output = "./" + Image});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("being updated by another run"), std::string::npos) << r.err;
  EXPECT_EQ(rig.Read(Image), SampleImage());
  // What leaves the image alone needs no lock.
  r = Set({"delay=20"}, {.dryRun = true, .output = {}});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Set({"delay=20"}, {.output = "copy.hex"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(rig.Read("copy.hex"), WithSlot(SampleImage(), 10, "14"));
}

TEST_F(Verbs, ImageErrorsAreOneLineWithTheFileName) {
  // Well-formed, but nothing more than an end-of-file record: it has no data EEPROM to set.
  rig.Write("short.hex", ":00000001FF\r\n");
  const std::pair<Text, const char*> cases[] = {
      {"missing.hex", "missing.hex"},
      {"short.hex", "short.hex"},
  };
  for (const auto& [image, named] : cases) {
    const Text& path = image;  // clang before 16 refuses a structured binding captured by a lambda
    const VerbRun r =
        rig.Run([&](const VerbIo& io) { return SetVerb(io, path, {"delay=20"}, {}); });
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quendal-cfg: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.find("program aborted"), std::string::npos) << r.err;
  }
}

// A name longer than a file system takes is not a missing file.
TEST_F(Verbs, AnImageNameTooLongIsSaidToBe) {
  const std::string name(300, 'x');
  const VerbRun r = rig.Run([&](const VerbIo& io) { return ShowVerb(io, name, false); });
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "quendal-cfg: " + name + ": " + SystemErrorText(ENAMETOOLONG) + "\n");
}

TEST_F(Verbs, ShowJsonParsesBackWithTheValues) {
  // Code 5 in slot 8 reads as 9600, like the sample's own code; JSON gives the speed as baud and
  // the raw byte as baud_code.
  rig.Write(Image, WithSlot(SampleImage(), 8, "05"));
  const VerbRun r = rig.Run([&](const VerbIo& io) { return ShowVerb(io, Image, true); });
  ASSERT_EQ(r.code, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["image"], "QUEN-DAL.HEX");
  EXPECT_EQ(json["parameters"],
            nlohmann::json::parse(R"({"phases":4,"phase1":9,"phase2":5,"phase3":6,"phase4":10,
                                      "resolution":1.8,"delay":10,"gear":1,"baud":9600})"));
  EXPECT_EQ(json["baud_code"], 5);
  // 360 degrees at 1.8 per step are 200 steps, and a delay of 10 ms gives 100 steps per second.
  // 100 times 60 over 200 is 30 rpm, which gear 1 leaves the same at the output.
  EXPECT_EQ(json["steps_per_revolution"], 200);
  EXPECT_EQ(json["steps_per_second"], 100);
  EXPECT_EQ(json["motor_rpm"], 30);
  EXPECT_EQ(json["output_rpm"], 30);
  ASSERT_EQ(json["eeprom"].size(), 64u);
  EXPECT_EQ(json["eeprom"][0], "5A");
  EXPECT_EQ(json["eeprom"][20], "04");
}

// An image in 32-byte records under address records, with a text line and a wrong
// checksum outside the data EEPROM: show says what it found.
TEST_F(Verbs, ShowSaysWhatTheLayoutIs) {
  // Collects the 32 data digits of each data-EEPROM record, which follow 9 characters of colon,
  // length, address and type. The loop moves on by 43 characters, one whole record.
  std::vector<std::string> region;
  const std::string sample = SampleImage();
  for (std::size_t at = 0; (at = sample.find(":1042", at)) != std::string::npos; at += 43)
    region.push_back(sample.substr(at + 9, 32));
  std::string image = ":020000040000FA\r\n; made by hand\r\n:0100500000AA\r\n";
  // Joins six records two by two: i = 2 gives a record of 32 bytes at 4220. That covers slots 0 to
  // 47 and leaves the last 16 out.
  for (std::size_t i = 0; i < 6; i += 2)
    image +=
        testing::WithChecksum(":2042" + std::to_string(i) + "000" + region[i] + region[i + 1]) +
        "\r\n";
  image += ":00000001FF\r\n";
  rig.Write(Image, image);
  const VerbRun r = rig.Run([&](const VerbIo& io) { return ShowVerb(io, Image, true); });
  ASSERT_EQ(r.code, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["parameters"]["delay"], 10);
  EXPECT_EQ(json["layout"], "other");
  EXPECT_EQ(json["eeprom_lines"].size(), 3u);
  EXPECT_EQ(json["eeprom_lines"][1],
            nlohmann::json::parse(
                R"({"line":5,"address":"4220","byte_count":32,"wrong_checksum":false})"));
  EXPECT_EQ(json["missing_slots"].size(), 16u);
  EXPECT_EQ(json["missing_slots"][0], 48);
  EXPECT_EQ(json["data_record_lengths"], nlohmann::json::parse(R"({"1":1,"32":3})"));
  EXPECT_EQ(json["address_records"]["extended_linear"], 1);
  EXPECT_EQ(json["lines_passed_over"], 1);
  EXPECT_EQ(json["first_line_passed_over"], 2);
  EXPECT_EQ(json["wrong_checksums_elsewhere"], 1);
  EXPECT_EQ(json["first_wrong_checksum_line"], 3);
  EXPECT_EQ(json["line_ends"]["crlf"], 7);
  const VerbRun text = rig.Run([&](const VerbIo& io) { return ShowVerb(io, Image, false); });
  EXPECT_NE(text.out.find("Slots 48 to 63 missing: shown blank, never written\n"),
            std::string::npos)
      << text.out;
}

// A name outside ASCII through every verb that prints the name.
TEST_F(Verbs, NamesOutsideAsciiKeepJsonValidAndLinesWhole) {
  ExpectNameKept("UTF-8", "\xc3\xa9t\xc3\xa9.hex", "\xc3\xa9t\xc3\xa9.hex");
}

TEST_F(Verbs, ShowTextDrawsThePhasesAndTheFigures) {
  // With delay 0 there is no rate to work out, so a dash is shown in its place.
  rig.Write(Image, WithSlot(WithSlot(SampleImage(), 10, "00"), 8, "05"));
  const VerbRun r = rig.Run([&](const VerbIo& io) { return ShowVerb(io, Image, false); });
  ASSERT_EQ(r.code, 0) << r.err;
  // The drawing has bit 3 at the left: 9 is 1001, on at both ends, and 10 is 1010.
  for (const char* line :
       {"  phase1      9      ■··■\n", "  phase4      10     ■·■·\n",
        "  resolution  1.8    degrees per step\n", "  steps per revolution  200\n",
        "  steps per second      -\n", "stored code 5, shown as 9600"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(Verbs, ExportApplyRoundTrip) {
  // An odd image: a speed code that set would not take is kept by apply.
  const std::string odd = WithSlot(WithSlot(WithSlot(SampleImage(), 8, "05"), 10, "FF"), 6, "FA");
  // Speed code 5, a delay of FF, which is 255, and a resolution of FA, 250 tenths, exported below
  // as 25.
  rig.Write("odd.hex", odd);
  const VerbRun exported = rig.Run([&](const VerbIo& io) { return ExportVerb(io, "odd.hex"); });
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_NE(exported.out.find("\nresolution = 25\n"), std::string::npos) << exported.out;
  // Exported as a comment, because applying baud = 9600 would store another code in place of 5.
  // Apply then finds no baud line and leaves the byte alone.
  EXPECT_NE(exported.out.find("\n# baud = 9600"), std::string::npos) << exported.out;

  // On its own image: no change.
  VerbRun r =
      rig.Run([&](const VerbIo& io) { return ApplyVerb(io, "odd.hex", "-", {}); }, exported.out);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(rig.Read("odd.hex"), odd);

  // On another image: diff then finds no parameter difference except the kept speed code.
  r = rig.Run([&](const VerbIo& io) { return ApplyVerb(io, Image, "-", {}); }, exported.out);
  EXPECT_EQ(r.code, 0) << r.err;
  // The phases and gear are the same in both images and get no line; the speed is not set by the
  // profile.
  EXPECT_EQ(r.out, "resolution: 1.8 -> 25\ndelay: 10 -> 255\n");
  // Both speeds read 9600 but the bytes differ, so diff reports baud and adds the code.
  r = rig.Run([&](const VerbIo& io) { return DiffVerb(io, Image, "odd.hex", false); });
  EXPECT_EQ(
      r.out,
      "baud: 9600 -> 9600 (code 5)\nother data-EEPROM bytes: same\nrest of the image: same\n");
}

TEST_F(Verbs, ApplyReportsEveryBadLineAndWritesNothing) {
  // Bad values, a name twice, a phase beyond the image's count, a control sequence and a
  // huge value: each on its own line, in order, at once.
  const std::string huge(100000, '7');
  rig.Write("bad.profile",
            "delay = 20\ngear = 0\n\nspeed = 1\nphase7 = 1\ndelay = 30\n"
            "phases = 0\nbaud = \x1b]0;x\x07\ngear\ndelay = " +
                huge + "\n");
  const VerbRun r =
      rig.Run([&](const VerbIo& io) { return ApplyVerb(io, Image, "bad.profile", {}); });
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quendal-cfg: bad.profile:2: gear=0 refused (out of range): accepted 1 to 255\n"
            "quendal-cfg: bad.profile:4: unknown parameter 'speed'\n"
            "quendal-cfg: bad.profile:5: phase7=1 refused: the image has 4 phases (set phases=7 "
            "or more with it)\n"
            "quendal-cfg: bad.profile:6: delay given twice\n"
            "quendal-cfg: bad.profile:7: phases=0 refused (a controller with 0 phases cannot "
            "step): accepted 1 to 8\n"
            "quendal-cfg: bad.profile:8: baud=\\x1b]0;x\\x07 refused (not a speed): accepted "
            "2400 or 9600\n"
            "quendal-cfg: bad.profile:9: not a line of the form name = value\n"
            "quendal-cfg: bad.profile:10: delay=" +
                std::string(40, '7') +
                "... refused (out of range): accepted 0 to 255 ms per step\n");
  EXPECT_EQ(rig.Read(Image), SampleImage());
}

// Input is bounded: a profile beyond the limit, or an endless one on standard input, is
// refused with one line once the limit is read.
TEST_F(Verbs, AProfileBeyondTheLimitIsRefused) {
  // Ends with the first line that passes the limit. The one error line also shows that the length
  // is judged before the repeated names, which would be refused as well.
  std::string big;
  while (big.size() <= ProfileLimit) big += "delay = 5\n";
  VerbRun r = rig.Run([&](const VerbIo& io) { return ApplyVerb(io, Image, "-", {}); }, big);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "quendal-cfg: standard input: more than 1 MiB\n");
  rig.Write("big.profile", big);
  r = rig.Run([&](const VerbIo& io) { return ApplyVerb(io, Image, "big.profile", {}); });
  EXPECT_EQ(r.err, "quendal-cfg: big.profile: more than 1 MiB\n");
  EXPECT_EQ(rig.Read(Image), SampleImage());
}

TEST_F(Verbs, DiffExitCodes) {
  rig.Write("same.hex", SampleImage());
  rig.Write("delay.hex", WithSlot(SampleImage(), 10, "14"));
  rig.Write("other.hex", WithSlot(SampleImage(), 0, "00"));
  rig.Write("phase6.hex", WithSlot(SampleImage(), 26, "01"));  // beyond the phase count
  // A parameter that differs gives 1; other bytes, in the data EEPROM or elsewhere, are reported
  // with code 0, and a missing file gives 2. Slot 26 would be phase6, but with 4 phases it counts
  // among the other bytes.
  const struct {
    Text second;
    int code;
    std::string out;
  } cases[] = {
      {"same.hex", 0, "other data-EEPROM bytes: same\nrest of the image: same\n"},
      {"delay.hex", 1, "delay: 10 -> 20\nother data-EEPROM bytes: same\nrest of the image: same\n"},
      {"other.hex", 0, "other data-EEPROM bytes: differ (slot 0)\nrest of the image: same\n"},
      {"phase6.hex", 0, "other data-EEPROM bytes: differ (slot 26)\nrest of the image: same\n"},
      {"missing.hex", 2, ""},
  };
  for (const auto& t : cases) {
    const VerbRun r =
        rig.Run([&](const VerbIo& io) { return DiffVerb(io, Image, t.second, false); });
    EXPECT_EQ(r.code, t.code) << t.second << r.err;
    EXPECT_EQ(r.out, t.out) << t.second;
  }
  std::string longer = SampleImage();
  longer.insert(0, ":0100500000AF\r\n");  // a byte at 0x0050
  rig.Write("longer.hex", longer);
  // The added byte lies outside the data EEPROM and is not in the sample, so it is a difference at
  // 0050 with no parameter named and code 0.
  VerbRun r = rig.Run([&](const VerbIo& io) { return DiffVerb(io, Image, "longer.hex", true); });
  EXPECT_EQ(r.code, 0);
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["parameters"], nlohmann::json::object());
  EXPECT_EQ(json["rest_of_image_same"], false);
  EXPECT_EQ(json["first_differing_address"], "0050");
  r = rig.Run([&](const VerbIo& io) { return DiffVerb(io, Image, "delay.hex", true); });
  EXPECT_EQ(nlohmann::json::parse(r.out)["parameters"]["delay"],
            nlohmann::json::parse(R"({"from":10,"to":20})"));
}

// Content is compared, not text: letter case, line ends, record order and records that
// change no byte make no difference to the memory.
TEST_F(Verbs, DiffComparesMemoryByAddress) {
  std::string lower = SampleImage(), lineFeeds = SampleImage(), overwritten = SampleImage(),
              reordered = SampleImage(), afterEnd = SampleImage();
  // tolower is undefined for most negative values, hence the cast to unsigned char first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t at; (at = lineFeeds.find("\r\n")) != std::string::npos;) lineFeeds.erase(at, 1);
  overwritten.insert(0, ":0100000000FF\r\n:020000040000FA\r\n");  // byte 0 set again later
  // These offsets mark where the second and third lines begin; cutting there swaps the first two
  // records whole.
  const std::size_t second = reordered.find("\r\n") + 2;
  const std::size_t third = reordered.find("\r\n", second) + 2;
  reordered = reordered.substr(second, third - second) + reordered.substr(0, second) +
              reordered.substr(third);
  afterEnd += ":0100500000AF\r\n";  // after the end-of-file record: not programmed
  // In the last case offset 19 is 10 digits past the 9 characters before the data, so byte 5 of
  // the first record changes, and the checksum at offset 41 is changed with it.
  const std::pair<std::string, std::string> cases[] = {
      {lower, "rest of the image: same\n"},
      {lineFeeds, "rest of the image: same content (line ends differ)\n"},
      {overwritten, "rest of the image: same content (layout differs)\n"},
      {reordered, "rest of the image: same content (layout differs)\n"},
      {afterEnd, "rest of the image: same content (layout differs)\n"},
      {std::string(SampleImage()).replace(19, 2, "FF").replace(41, 2, "E1"),
       "rest of the image: differs (first at 0x0005)\n"},
  };
  for (const auto& [image, last] : cases) {
    rig.Write("other.hex", image);
    const VerbRun r =
        rig.Run([&](const VerbIo& io) { return DiffVerb(io, Image, "other.hex", false); });
    EXPECT_EQ(r.code, 0) << r.err;
    // Skips the first line, the one on the other data-EEPROM bytes, and compares the rest.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), last) << r.out;
  }
}

// An image whose records do not ascend is sorted through a scratch file in runs that are
// merged: more data than one run holds, and a byte given twice in two runs, the later
// record's value being the one programmed.
TEST_F(Verbs, DiffSortsImagesLargerThanOneRun) {
  const int records = 2500;  // 40,000 bytes at 0x10000 upwards
  const auto record = [](int address, int value) {
    char text[64];
    std::string line = ":10";
    std::snprintf(text, sizeof text, "%04X00", address);
    line += text;
    for (int i = 0; i < 16; ++i) {
      std::snprintf(text, sizeof text, "%02X", value >= 0 ? value : (address + i) * 7 % 251);
      line += text;
    }
    return testing::WithChecksum(line) + "\r\n";
  };
  const std::string high = ":020000040001F9\r\n", low = ":020000040000FA\r\n";
  // The records from the last down, after a stale one for 0x10010; one byte altered.
  const auto descending = [&](int altered) {
    std::string image = high + record(0x10, 0xAA);
    for (int r = records - 1; r >= 0; --r)
      image += r * 16 == altered ? record(r * 16, 0x55) : record(r * 16, -1);
    return image + low + SampleImage();
  };
  std::string ascending = high;
  for (int r = 0; r < records; ++r) ascending += record(r * 16, -1);
  ascending += low + SampleImage();
  rig.Write("ascending.hex", ascending);
  const std::pair<std::string, std::string> cases[] = {
      {descending(-1), "rest of the image: same content (layout differs)\n"},
      {descending(0x5000), "rest of the image: differs (first at 0x15000)\n"},
  };
  for (const auto& [image, last] : cases) {
    rig.Write("other.hex", image);
    const VerbRun r = rig.Run(
        [&](const VerbIo& io) { return DiffVerb(io, "ascending.hex", "other.hex", false); });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), last) << r.out;
  }
}

TEST_F(Verbs, BatchMakesOneImagePerBoard) {
  rig.Write("boards.csv",
            "board,delay,baud,\"gear\"\r\n"
            "left,20,,2\r\n"
            "\"right-2\",,2400,\n");
  const VerbRun r = rig.Run(
      [&](const VerbIo& io) { return BatchVerb(io, Image, "boards.csv", "out/new", false); });
  ASSERT_EQ(r.code, 2) << "a missing parent directory is a file error";
  ASSERT_EQ(MakeDirectory(rig.fd, "out"), 0);
  const VerbRun ok = rig.Run(
      [&](const VerbIo& io) { return BatchVerb(io, Image, "boards.csv", "out/new", false); });
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out,
            "out/new/left.hex: delay: 10 -> 20, gear: 1 -> 2\n"
            "out/new/right-2.hex: baud: 9600 -> 2400\n");
  EXPECT_EQ(rig.Read("out/new/left.hex"), WithSlot(WithSlot(SampleImage(), 10, "14"), 7, "02"));
  EXPECT_EQ(rig.Read("out/new/right-2.hex"), WithSlot(SampleImage(), 8, "02"));
  EXPECT_EQ(rig.Read(Image), SampleImage());
}

// Every board's file repairs the template's wrong checksums, and its line says so as set's
// lines do; a board that changes nothing else is no longer "as the template".
TEST_F(Verbs, BatchNamesTheChecksumsItRepairs) {
  std::string wrong = SampleImage();
  wrong.replace(wrong.find(":10422000") + 41, 2, "00");
  rig.Write(Image, wrong);
  rig.Write("boards.csv", "board,delay\na,20\nb,\n");
  const VerbRun r =
      rig.Run([&](const VerbIo& io) { return BatchVerb(io, Image, "boards.csv", "out", false); });
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "out/a.hex: delay: 10 -> 20, line 7: wrong checksum 00 repaired to 76\n"
            "out/b.hex: line 7: wrong checksum 00 repaired to 76\n");
  EXPECT_EQ(rig.Read("out/a.hex"), WithSlot(SampleImage(), 10, "14"));
  EXPECT_EQ(rig.Read("out/b.hex"), SampleImage());
  EXPECT_EQ(rig.Read(Image), wrong);
}

TEST_F(Verbs, BatchRefusesEveryBadRowAndWritesNothing) {
  rig.Write("boards.csv",
            "board,delay,phase5\n"
            "a,20,\n"
            ".hidden,20,\n"
            "b,300,\n"
            "a,1,\n"
            "c,1,7\n"
            "d,1\n"
            "\"e/f\",1,\n"
            "A,1,\n");
  const VerbRun r =
      rig.Run([&](const VerbIo& io) { return BatchVerb(io, Image, "boards.csv", "out", false); });
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  for (const char* line :
       {"boards.csv:3: column board", "boards.csv:4: column delay: delay=300",
        "boards.csv:5: column board: a given twice", "boards.csv:6: phase5=7 refused",
        "boards.csv:7: 2 fields", "boards.csv:8: column board",
        "boards.csv:9: column board: A differs from line 5's a only in case (one file on Windows)"})
    EXPECT_NE(r.err.find(std::string("quendal-cfg: ") + line), std::string::npos) << line << r.err;
  EXPECT_EQ(r.err.find("boards.csv:2:"), std::string::npos) << r.err;
  EXPECT_FALSE(rig.Exists("out"));

  rig.Write("bad-header.csv", "name,delay,colour\nx,1,2\n");
  const VerbRun h = rig.Run(
      [&](const VerbIo& io) { return BatchVerb(io, Image, "bad-header.csv", "out", false); });
  EXPECT_EQ(h.code, 2);
  EXPECT_NE(h.err.find("column colour: unknown parameter"), std::string::npos) << h.err;
  EXPECT_NE(h.err.find("no column board"), std::string::npos) << h.err;
}

TEST_F(Verbs, BatchNeverReplacesItsTemplate) {
  rig.Write("board.hex", SampleImage());
  // With . as the folder, the row board leads back to the template. The row before it is good, so
  // the missing other.hex shows that this is checked before the first file is written.
  rig.Write("boards.csv", "board,gear\nother,2\nboard,3\n");
  const VerbRun r = rig.Run(
      [&](const VerbIo& io) { return BatchVerb(io, "board.hex", "boards.csv", ".", false); });
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "quendal-cfg: boards.csv:3: column board: ./board.hex is the image itself\n");
  EXPECT_EQ(rig.Read("board.hex"), SampleImage());
  EXPECT_FALSE(rig.Exists("other.hex"));
}

}  // namespace
}  // namespace quendal
