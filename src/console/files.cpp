#include "console/files.h"
// Placeholder: the file channels are being written.
