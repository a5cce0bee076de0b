// Placeholder: the image subsystem is being written.
