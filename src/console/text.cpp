#include "console/text.h"
// Placeholder: the conversions are being written.
