// The message of a fatal error, as a value that tests compare (also across a child
// process), and EXPECT_FATAL(statement, message) built on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "text/fatal_error.h"

namespace quendal::testing {

// The message of the FatalError that fn raises, or "(no fatal error)". Other exceptions
// pass through, so that a wrong kind of failure is not mistaken for the expected one.
inline std::string FatalMessage(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FatalError& error) {
    return error.what();
  }
  return "(no fatal error)";
}

}  // namespace quendal::testing

#define EXPECT_FATAL(statement, message) \
  EXPECT_EQ(::quendal::testing::FatalMessage([&] { statement; }), std::string(message))
