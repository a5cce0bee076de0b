// The program's entry: the command line read, then a verb or the dialogue in the terminal.
#include <unistd.h>

#include <exception>
#include <new>

#include "app/command_line.h"
#include "console/program_end.h"
#include "editor/dialogue.h"
#include "files/files.h"
#include "terminal/fd_output.h"
#include "terminal/terminal.h"

namespace {

// Help, version and command-line errors; a failed write (a full device) is an error too.
int Finish(const quendal::ParsedCommandLine& parsed) {
  try {
    quendal::WriteToDescriptor(1, parsed.out);
    quendal::WriteToDescriptor(2, parsed.err);
  } catch (const quendal::FatalError& e) {
    try {
      quendal::WriteToDescriptor(
          2, quendal::ProgramLine("write error on standard output: " + quendal::SystemReason(e)));
    } catch (const quendal::FatalError&) {
    }
    return quendal::exit_code::Failed;
  }
  return parsed.code;
}

int Run(int argc, char** argv) {
  const quendal::ParsedCommandLine parsed = quendal::ParseCommandLine(argc, argv);
  if (!parsed.invocation) return Finish(parsed);
  const quendal::Invocation& inv = *parsed.invocation;
  if (inv.verb) return quendal::RunVerb(inv);

  std::string error;
  const auto directory = quendal::OpenDirectory(inv, error);
  if (!directory)
    return Finish({std::nullopt, quendal::exit_code::Failed, {}, quendal::ProgramLine(error)});
  quendal::TerminalSetup setup = quendal::TerminalSetupFromEnvironment();
  setup.directoryFd = *directory;
  const quendal::Text image = inv.image;
  return quendal::RunInTerminal(setup,
                                [&](quendal::Console& c) { quendal::RunDialogue(c, image); });
}

}  // namespace

// Whatever escapes the layers below still ends as one line and exit status 2.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    quendal::Report(2, "out of memory");
  } catch (const std::exception& e) {
    quendal::Report(2, e.what());
  }
  return quendal::exit_code::Failed;
}
