// EXPECT_FATAL(statement, message): the statement must end the program with exactly this
// fatal error message.
#pragma once

#include <gtest/gtest.h>

#include "console/program_end.h"

#define EXPECT_FATAL(statement, message)       \
  EXPECT_THROW(                                \
      {                                        \
        try {                                  \
          statement;                           \
        } catch (const FatalError& error) {    \
          EXPECT_STREQ(error.what(), message); \
          throw;                               \
        }                                      \
      },                                       \
      FatalError)
