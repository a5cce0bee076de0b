// The messages of system errors as the program shows them.
#pragma once

#include "text/fatal_error.h"
#include "text/text.h"

namespace quendal {

// Message text for a system error number ("Permission denied", "Disk full", ...).
Text SystemErrorText(int error);

// Why a file to read could not be opened (an error number of OpenRegularFile), as a phrase
// after its name: "not a regular file", "symbolic link loop", or the system's message.
Text OpenFailureText(int error);
// True for an error that says the file is not there.
bool IsMissingFile(int error);

// FatalError with the message of the error number (and the number).
[[noreturn]] void ThrowSystemError(int error);

// The reason of an error as the verbs give it: the system's own text ("No space left on
// device", "Is a directory") for a system error, else the error's message.
Text SystemReason(const FatalError& error);

}  // namespace quendal
