#include "editor/dialogue.h"

#include <optional>

#include "build_settings.h"
#include "editor/screens.h"
#include "image/image_lock.h"
#include "image/image_reader.h"
#include "image/image_writer.h"

namespace quendal {

namespace {

const Text TitleText = " <QUENDAL-CFG 1.0>" + Text(50, ' ') + "by ";
const Text FirstNoticeLine =
    " This program work with QUENDAL HARDWARE SYSTEM published in the Xq7MEV WebSite ";

static_assert(FitsTheScreen(ParameterTable),
              "the parameter screens and the finish need more rows than the screen has");

// Rebuilds the image from the block through the working file, then the finish lines.
[[noreturn]] void UpdateImageFile(Console& c, const ParameterBlock& block, const Text& imageName) {
  const Text workingName = WorkingFileBeside(imageName);
  WriteLine(c, "");
  WriteLine(c, "");
  SetColor(c, 15);
  PlaceCursor(c, std::nullopt, 20);
  WriteText(c, "Updating ");
  WriteText(c, imageName);
  WriteText(c, " file...");
  ShowScreen(c);  // a large image takes a moment
  SaveEepromBlock(c.files, imageName, block, workingName);
  // A failed command is a fatal error, so " done!" follows only a completed copy.
  c.files.RunCommand("copy " + workingName + " " + imageName + ">NUL");
  c.files.RunCommand("del " + workingName + ">NUL");
  WriteLine(c, " done!");
  PlaceCursor(c, std::nullopt, 17);
  WriteLine(c, "Now program your PIC with new parameters...");
  WriteLine(c, "");
  SetColor(c, 15, 1);
  WriteLine(c, build::CreditsLine);
  SetColor(c, 7, 0);
  PlayTone(c, 800, 1);
  EndProgram(c, exit_code::Success);
}

// Escape in a field: nothing is written, the message stands two rows below the field.
[[noreturn]] void AbortDialogue(Console& c) {
  Beep(c);
  SetColor(c, 7, 0);
  WriteLine(c, "");
  WriteLine(c, "");
  WriteLine(c, "Program aborted by user!");
  EndProgram(c, exit_code::Aborted);
}

}  // namespace

void ShowNotice(Console& c) {
  SetColor(c, 1, 15);
  WriteLine(c, FirstNoticeLine);
  WriteLine(c, build::UsageNotice);
  SetColor(c, 7, 0);
}

Text WorkingFileBeside(const Text& imageName) {
  const auto slash = imageName.rfind('/');
  return (slash == Text::npos ? Text() : imageName.substr(0, slash + 1)) + WorkingFileName;
}

void RunDialogue(Console& c, const Text& imageName) {
  DialogueState state;
  ClearScreen(c);
  SetColor(c, 15, 1);
  WriteText(c, TitleText);
  WriteText(c, CallSign);
  WriteLine(c, "   ");
  ShowNotice(c);

  ParameterBlock block{};
  // One update of the image at a time: held to the end of the run.
  std::optional<ImageLock> lock;
  try {
    lock.emplace(c.files.DirectoryFd(), imageName);
    LoadEepromBlock(c.files, imageName, block);
  } catch (const ImageError& error) {
    // A missing or refused image: its one line on a fresh row, nothing written.
    const Text message = error.what() + Text(", program aborted!");
    WriteLine(c, "");
    WriteLine(c, message);
    TellMessage(c, message);
    EndProgram(c, exit_code::Failed);
  }
  // An image that cannot be replaced is reported now, not after every value was typed.
  CheckReplaceable(c.files.DirectoryFd(), imageName);
  // Where the working file is made: the image's directory.
  const auto slash = imageName.rfind('/');
  CheckWritableDirectory(c.files.DirectoryFd(),
                         slash == Text::npos ? Text(".") : imageName.substr(0, slash + 1));

  if (AskParameters(c, state, block) == ScreenResult::Escaped) AbortDialogue(c);
  UpdateImageFile(c, block, imageName);
}

}  // namespace quendal
