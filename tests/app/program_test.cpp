// The program run as a script runs it: exit codes, where its texts go, and -C, --image and
// the verb's options wherever they stand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_image.h"

// The C library defines environ, but POSIX leaves its declaration to the program. Passing it to
// posix_spawn gives the child the same environment as the test.
extern char** environ;

namespace quendal {
namespace {

using testing::ReadPath;

// What a finished child left behind. The code is -1 when the child could not be started or did not
// exit by itself, and out stays empty when standard output went to a path the test named.
struct Ran {
  int code;
  std::string out, err;
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder comes first because the second image is written into it. That image carries the
    // same bytes as the first, so a difference between them later comes from the run under test.
    std::filesystem::create_directory(dir / "sub");
    // This is the name the program opens when no --image is given, so the cases without that
    // option read or write this file.
    scratch.Write("QUEN-DAL.HEX", sample);
    scratch.Write("sub/board.hex", sample);
  }

  // Runs the program in the scratch directory; stdout to `out` when given (/dev/full).
  Ran Run(std::vector<std::string> args, const std::string& input = "", const char* out = nullptr) {
    // The child's argument list starts with its own path, so the cases list just what a user would
    // type after the program's name.
    args.insert(args.begin(), QUENDAL_BINARY);
    return Spawn(QUENDAL_BINARY, args, input, out);
  }
  // A shell script, the program's path as $0.
  Ran Shell(const std::string& script) {
    // With sh -c, the first argument after the script becomes $0. The scripts write it in quotes,
    // so a path with blanks stays one word.
    return Spawn("/bin/sh", {"sh", "-c", script, QUENDAL_BINARY}, "", nullptr);
  }

  // stdout to outFd when it is given.
  Ran Spawn(const char* program, std::vector<std::string> args, const std::string& input,
            const char* out, int outFd = -1) {
    const auto outPath = dir / ".out", errPath = dir / ".err", inPath = dir / ".in";
    std::ofstream(inPath, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    if (outFd >= 0)
      posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, out ? out : outPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0)
      ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    Ran ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            out || outFd >= 0 ? "" : ReadPath(outPath), ReadPath(errPath)};
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    std::filesystem::remove(inPath);
    return ran;
  }

  std::string Read(const std::string& name) { return ReadPath(dir / name); }

  // Declared before dir, since members are built in the order of their declaration and dir refers
  // to a member of this one.
  testing::ScratchDir scratch;
  const std::filesystem::path& dir = scratch.path;
  const std::string sample = testing::SampleImage();
};

// One table of commands run one after the other on the same folder. None of them may change the
// image, so the cases do not depend on their order.
TEST_F(Program, ExitCodesAndWhereTheTextsGo) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;  // the whole standard output, or nullptr when it is not checked
    const char* err;  // a part of standard error ("" for none at all)
  };
  // The second and third case are the same command with the options before and after the verb.
  // Asking for delay and phase5 together expects an empty standard output although delay alone is
  // legal: the values are printed after all the names have been accepted.
  const std::vector<Case> cases = {
      {{"get", "delay"}, 0, "10\n", ""},
      {{"-C", "sub", "--image", "board.hex", "get", "gear"}, 0, "1\n", ""},
      {{"get", "gear", "-C", "sub", "--image", "board.hex"}, 0, "1\n", ""},
      {{"get", "phase5"}, 2, "", "quendal-cfg: QUEN-DAL.HEX: phase5: the image has 4 phases\n"},
      {{"--image", "none.hex", "show"}, 2, "", "quendal-cfg: File none.hex not found\n"},
      {{"-C", "nowhere", "show"}, 2, "", "quendal-cfg: cannot change to 'nowhere'"},
      {{"set", "gear=0"}, 2, "", "quendal-cfg: gear=0 refused (out of range): accepted 1 to 255\n"},
      {{"set", "phases=0"},
       2,
       "",
       "quendal-cfg: phases=0 refused (a controller with 0 phases cannot step): accepted 1 to 8\n"},
      {{"diff", "QUEN-DAL.HEX", "sub/board.hex"}, 0, nullptr, ""},
      {{"get", "delay", "gear", "resolution"}, 0, "10\n1\n1.8\n", ""},
      {{"get", "delay", "phase5"}, 2, "", "quendal-cfg: QUEN-DAL.HEX: phase5: the image has 4"},
      {{"diff", "sub/board.hex"},
       0,
       "other data-EEPROM bytes: same\nrest of the image: same\n",
       ""},
      {{"diff", "QUEN-DAL.HEX", "none.hex"}, 2, "", "none.hex not found"},
      {{"frobnicate"}, 2, "", "quendal-cfg: unrecognized command 'frobnicate'\n"},
      {{"show", "--frobnicate"}, 2, "", "Try 'quendal-cfg --help' for more information.\n"},
      {{"set", "--help"}, 0, nullptr, ""},
      {{"-V"}, 0, nullptr, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    // The command is spelled out again for the failure message, since the loop would otherwise not
    // tell which case failed.
    for (const std::string& a : c.args) line += a + " ";
    const Ran r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << line << r.err;
    if (c.out) {
      EXPECT_EQ(r.out, c.out) << line;
    }
    // A text given is looked for as a part, so a case can name just the start of a long message.
    // An empty one demands that nothing at all came out.
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << line << r.err;
    } else {
      EXPECT_EQ(r.err, "") << line;
    }
  }
  // Compared byte for byte after the whole table, so a refused set that still touched the file is
  // caught here.
  EXPECT_EQ(Read("QUEN-DAL.HEX"), sample);
}

// check: 0 no fault, 1 faults (of the table or of its rate), 2 an error; whatever set
// writes, check judges the same.
TEST_F(Program, CheckExitCodes) {
  // Unlike the table of the test above, out is a part here and not the whole text.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error ("" for none at all)
  };
  // The order counts: sub/wave.hex and sub/odd.hex are written by a set and read by the check
  // after it. The sample's delay of 10 ms makes 1000 / 10 = 100 full steps per second, so a start
  // rate of 100 passes and 99.5 is a fault; the limit itself is still allowed. A faulty phase
  // table does not stop set, which exits with 0 and a warning, while check on the same image exits
  // with 1.
  const std::vector<Case> cases = {
      {{"check"}, 0, "\nfull step, forward\n", ""},
      {{"check", "--start-rate", "100"}, 0, "not exceeded", ""},
      {{"check", "--start-rate", "99.5"}, 1, "fault: 100 full steps per second, above", ""},
      {{"check", "--wiring", "A+A-B-B+"}, 0, "full step, reverse", ""},
      {{"check", "--wiring", "A+B+A-B-"}, 1, "fault: both ends of one winding on", ""},
      {{"check", "--wiring", "A+A-B+"},
       2,
       "",
       "quendal-cfg: --wiring: 'A+A-B+' is not the four ends"},
      {{"check", "--start-rate", "0"}, 2, "", "quendal-cfg: --start-rate: '0' is not a rate"},
      {{"--image", "none.hex", "check"}, 2, "", "quendal-cfg: File none.hex not found\n"},
      {{"set", "sequence=wave", "--output", "sub/wave.hex"},
       0,
       "sequence: wave drive, forward",
       ""},
      {{"--image", "sub/wave.hex", "check"}, 0, "\nwave drive, forward\n", ""},
      {{"set", "phase2=9", "--output", "sub/odd.hex"},
       0,
       "sequence: repeat",
       "quendal-cfg: warning: the phase table has faults: repeat"},
      {{"--image", "sub/odd.hex", "check"}, 1, "fault: repeat", ""},
      {{"set", "sequence=half", "phase1=9"}, 2, "", "cannot stand with phase1"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    const Ran r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << line << r.err;
    // An empty text is found in any string, so for the error cases standard output is left open.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << line << r.out;
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << line << r.err;
    } else {
      EXPECT_EQ(r.err, "") << line;
    }
  }
  // The sets that succeeded went to another file by --output and the last one was refused, so the
  // default image must still hold its first bytes.
  EXPECT_EQ(Read("QUEN-DAL.HEX"), sample);
}

// The steps build on each other: set leaves the default image alone, apply changes the board's
// image, and diff then sees the one difference between the two.
TEST_F(Program, SetDiffAndApplyFromStandardInput) {
  // With the image itself on standard output, the report of the change moves to standard error;
  // mixed together they would spoil the image.
  Ran r = Run({"set", "gear=3", "--output", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "gear: 1 -> 3\n");
  EXPECT_NE(r.out, sample);
  EXPECT_EQ(Read("QUEN-DAL.HEX"), sample);

  // Without --output, apply writes the image in place and its report goes to standard output. The
  // input also shows that a comment line and blanks around the equals sign are accepted.
  r = Run({"--image", "sub/board.hex", "apply", "-"}, "# from a pipe\ngear = 3\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "gear: 1 -> 3\n");

  // diff exits with 1 when the images differ; the table above has 0 for two equal ones.
  r = Run({"diff", "QUEN-DAL.HEX", "sub/board.hex"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "gear: 1 -> 3\nother data-EEPROM bytes: same\nrest of the image: same\n");

  r = Run({"apply", "-"}, "gear = 3\nbogus\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("quendal-cfg: standard input:2: "), std::string::npos) << r.err;
  EXPECT_EQ(Read("QUEN-DAL.HEX"), sample);
}

// Each image has its own lock: twenty runs started at once on twenty images in one
// folder all update their image.
TEST_F(Program, TwentyImagesInOneFolderAreUpdatedAtOnce) {
  // The new delays run from 20 to 39, none of them the sample's 10 and no two alike. An image that
  // was left out, or that got a neighbour's value, shows up when it is read back.
  constexpr int Images = 20;
  std::vector<pid_t> pids;
  for (int i = 0; i < Images; ++i) {
    const std::string name = "img" + std::to_string(i) + ".hex";
    scratch.Write(name, sample);
    // The folder is passed with -C here, because this spawn has no action that changes the folder
    // as Spawn has.
    std::vector<std::string> args = {QUENDAL_BINARY,
                                     "-C",
                                     dir.string(),
                                     "--image",
                                     name,
                                     "set",
                                     "delay=" + std::to_string(i + 20)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The reports are dropped, while standard error stays that of the test, so a failing run's
    // message appears in the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The loop does not wait for the child, which is what lets the runs overlap. The argument
    // strings may go at the end of the pass, since the child has its own copy by then.
    posix_spawn(&pid, QUENDAL_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    pids.push_back(pid);
  }
  // All the children are collected before the first image is read back, so no reading runs
  // alongside a writer.
  for (int i = 0; i < Images; ++i) {
    int status = -1;
    ::waitpid(pids[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "img" << i;
  }
  for (int i = 0; i < Images; ++i) {
    const Ran r = Run({"--image", "img" + std::to_string(i) + ".hex", "get", "delay"});
    EXPECT_EQ(r.out, std::to_string(i + 20) + "\n");
  }
}

// --image - reads the image from standard input, piped or not, for the reading verbs.
TEST_F(Program, TheImageFromStandardInput) {
  // Run hands the input over as a regular file, so these calls cover the case that is not a pipe.
  // get prints one value per line in the order asked.
  Ran r = Run({"--image", "-", "get", "delay", "baud"}, sample);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "10\n9600\n");
  r = Run({"--image", "-", "export"}, sample);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\ndelay = 10\n"), std::string::npos) << r.out;
  r = Run({"--image", "-", "show", "--json"}, sample);
  EXPECT_EQ(r.code, 0) << r.err;
  r = Run({"--image", "-", "diff", "sub/board.hex"}, sample);
  EXPECT_EQ(r.code, 0) << r.err;
  // Through a pipe: the shell's, as a script has it.
  r = Shell("cat QUEN-DAL.HEX | \"$0\" --image - diff --json sub/board.hex");
  EXPECT_EQ(r.code, 0) << r.err;
  // Input that is no image gives one line of error, counted by its line end, and not one message
  // for each thing that is wrong with it.
  r = Run({"--image", "-", "get", "delay"}, "not an image\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(Read("QUEN-DAL.HEX"), sample);
}

// --output - on every kind of standard output a shell gives: the same bytes as a file
// gets, or an error line when they cannot be written.
TEST_F(Program, TheImageOnEveryKindOfStandardOutput) {
  // The bytes written to a named file are the measure for all the kinds of output below.
  ASSERT_EQ(Run({"set", "gear=3", "--output", "expected.hex"}).code, 0);
  const std::string expected = Read("expected.hex");
  struct Case {
    const char* kind;
    const char* script;
    const char* file;    // where the image lands, after "head\n" for the appended file
    const char* prefix;  // what stood in the file before
  };
  const std::vector<Case> cases = {
      {"file", "\"$0\" set gear=3 --output - > out.hex", "out.hex", ""},
      {"appended", "printf 'head\\n' > out.hex; \"$0\" set gear=3 --output - >> out.hex", "out.hex",
       "head\n"},
      {"pipe", "\"$0\" set gear=3 --output - | cat > out.hex", "out.hex", ""},
      {"read-write", "\"$0\" set gear=3 --output - 1<> out.hex", "out.hex", ""},
  };
  for (const Case& c : cases) {
    // The exit code of a pipeline is that of its last command. In the pipe case it is cat's, so
    // there the report and the bytes are what test the program.
    const Ran r = Shell(c.script);
    EXPECT_EQ(r.code, 0) << c.kind << r.err;
    EXPECT_EQ(r.err, "gear: 1 -> 3\n") << c.kind;
    EXPECT_EQ(Read(c.file), c.prefix + expected) << c.kind;
    // 1<> opens a file without emptying it, so the next case must not find the image of this one.
    std::filesystem::remove(dir / c.file);
  }
  // Opening /dev/full works, but writes to it fail for lack of space.
  const Ran full = Shell("\"$0\" set gear=3 --output - > /dev/full");
  EXPECT_EQ(full.code, 2);
  EXPECT_EQ(full.err, "quendal-cfg: standard output: No space left on device\n");
  EXPECT_EQ(Read("QUEN-DAL.HEX"), sample);
}

// The image written, its report not: exit 2, and the line says that the image was written.
TEST_F(Program, AReportThatCannotBeWrittenSaysTheImageWas) {
  // Without --output the image is written in place and just the report goes to standard output, so
  // the image succeeds and the report fails.
  const Ran r = Run({"set", "gear=3"}, "", "/dev/full");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "quendal-cfg: QUEN-DAL.HEX was written, but not its report: write error on standard "
            "output: No space left on device\n");
  // Read back by a second run, because the message alone would not prove that the new value is in
  // the file.
  EXPECT_EQ(Run({"get", "gear"}).out, "3\n");
}

// batch whose report goes to a pipe that nobody reads: every board is put in place all the
// same, and the run says so instead of ending with SIGPIPE half-way through.
TEST_F(Program, BatchPutsEveryBoardInPlaceWhenItsReaderIsGone) {
  std::string table = "board,delay\n";
  for (int i = 1; i <= 50; ++i) table += "b" + std::to_string(i) + "," + std::to_string(i) + "\n";
  scratch.Write("boards.csv", table);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // no reader, ever
  const Ran r =
      Spawn(QUENDAL_BINARY, {QUENDAL_BINARY, "batch", "boards.csv", "--output-dir", "out"}, "",
            nullptr, ends[1]);
  ::close(ends[1]);
  EXPECT_EQ(r.code, 2) << "-1: ended by a signal";
  EXPECT_EQ(r.err,
            "quendal-cfg: write error on standard output: Broken pipe; every board file was put "
            "in place\n");
  EXPECT_EQ(testing::EntryNames(dir / "out").size(), 50u) << "a staging folder or a board missing";
  EXPECT_EQ(Run({"--image", "out/b50.hex", "get", "delay"}).out, "50\n");
}

// An endless stream on standard input stops at the limit, not at the machine's memory.
TEST_F(Program, AnEndlessProfileStopsAtTheLimit) {
  const Ran r = Shell("yes 'delay = 5' | \"$0\" apply -");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "quendal-cfg: standard input: more than 1 MiB\n");
  EXPECT_EQ(Read("QUEN-DAL.HEX"), sample);
}

// Output that cannot be written is an error, not a silent success.
TEST_F(Program, AFullDeviceOnStandardOutputIsAnError) {
  // These are the help and the verbs whose result is standard output itself. In the last one the
  // image goes there, so a failed write must not leave an exit code of success.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"show"},
                                               {"show", "--json"},
                                               {"export"},
                                               {"set", "gear=2", "--output", "-"}}) {
    const Ran r = Run(args, "", "/dev/full");
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_NE(r.err.find("quendal-cfg: "), std::string::npos) << args[0];
  }
  EXPECT_EQ(Read("QUEN-DAL.HEX"), sample);
}

}  // namespace
}  // namespace quendal
