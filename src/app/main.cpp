// The program's entry: the command line read, then a verb or the dialogue in the terminal.
#include <unistd.h>

#include "app/command_line.h"
#include "console/program_end.h"
#include "editor/dialogue.h"
#include "files/files.h"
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
          2, quendal::ProgramLine(std::string("write error on standard output: ") + e.what()));
    } catch (const quendal::FatalError&) {
    }
    return quendal::exit_code::Failed;
  }
  return parsed.code;
}

}  // namespace

int main(int argc, char** argv) {
  const quendal::ParsedCommandLine parsed = quendal::ParseCommandLine(argc, argv);
  if (!parsed.invocation) return Finish(parsed);
  const quendal::Invocation& inv = *parsed.invocation;
  if (inv.verb) return quendal::RunVerb(inv);

  std::string error;
  const auto directory = quendal::OpenDirectory(inv, error);
  if (!directory) return Finish({std::nullopt, quendal::exit_code::Failed, {}, error});
  quendal::TerminalSetup setup = quendal::TerminalSetupFromEnvironment();
  setup.directoryFd = *directory;
  const quendal::Text image = inv.image;
  return quendal::RunInTerminal(setup,
                                [&](quendal::Console& c) { quendal::RunDialogue(c, image); });
}
