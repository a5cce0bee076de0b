// The program's entry: the command-line courtesies, then the dialogue in the terminal.
#include <iostream>

#include "app/command_line.h"
#include "editor/dialogue.h"
#include "terminal/terminal.h"

int main(int argc, char** argv) {
  if (auto code = quendal::HandleCommandLine(argc, argv, std::cout, std::cerr)) return *code;
  return quendal::RunInTerminal([](quendal::Console& c) { quendal::RunDialogue(c); });
}
