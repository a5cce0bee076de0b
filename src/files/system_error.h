// The messages of system errors as the program shows them.
#pragma once

#include "text/text.h"

namespace quendal {

// Message text for a system error number ("Permission denied", "Disk full", ...).
Text SystemErrorText(int error);

// FatalError with the message of the error number.
[[noreturn]] void ThrowSystemError(int error);

}  // namespace quendal
