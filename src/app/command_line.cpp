#include "app/command_line.h"

#include <string_view>

#include "build_settings.h"
#include "console/program_end.h"

namespace quendal {

namespace {
constexpr const char* HelpText =
    "Usage: quendal-cfg [--help | --version]\n"
    "\n"
    "Sets the parameters of the stepper-motor controller in its firmware image\n"
    "QUEN-DAL.HEX, which must be in the current directory: the phase count and phase\n"
    "outputs, the resolution, the step delay, the gear ratio and the serial speed.\n"
    "Each value is shown and can be replaced; at the end the image's data-EEPROM\n"
    "records are rebuilt and the image is replaced (through the working file\n"
    "actual.hex). Then program the PIC with the image.\n"
    "\n"
    "Keys in an entry field:\n"
    "  digits, .        type the new value\n"
    "  Enter or Tab     accept (an empty field keeps the value shown)\n"
    "  Backspace, Left  delete the last character\n"
    "  Esc or Ctrl-C    quit without writing any file\n"
    "\n"
    "Keys can also be piped in; for an image with four phases, delay 20 and 2400 baud:\n"
    "  printf '\\r\\r\\r\\r\\r\\r20\\r\\r2\\r' | quendal-cfg > screen.txt\n"
    "\n"
    "Exit status: 0 image updated, 1 quit by the user or end of input,\n"
    "2 image missing or refused, a file error, or an unusable terminal.\n";
}  // namespace

std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err) {
  if (argc <= 1) return std::nullopt;
  const std::string_view argument = argv[1];
  if (argc == 2 && (argument == "--help" || argument == "-h")) {
    out << HelpText;
    return exit_code::Success;
  }
  if (argc == 2 && (argument == "--version" || argument == "-V")) {
    out << "quendal-cfg " << build::Version << "\n";
    return exit_code::Success;
  }
  err << "quendal-cfg: unexpected argument '" << argument
      << "': the tool takes no file name and always edits QUEN-DAL.HEX in the current "
         "directory (see --help)\n";
  return exit_code::Failed;
}

}  // namespace quendal
