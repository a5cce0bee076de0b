// The file layer as a whole: numbered channels, the atomic replace, the lock, the names
// and checks of files, system error texts.
#pragma once

#include "files/atomic_replace.h"
#include "files/channels.h"
#include "files/descriptor.h"
#include "files/file_lock.h"
#include "files/new_file.h"
#include "files/paths.h"
#include "files/standard_input.h"
#include "files/system_error.h"
