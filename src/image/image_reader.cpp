#include "image/image_reader.h"
// Placeholder: the reader is being written.
