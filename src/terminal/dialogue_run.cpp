#include "terminal/dialogue_run.h"

#include <exception>

#include "terminal/fd_output.h"

namespace quendal {

void RunCatching(RunOutcome& outcome, const std::function<int()>& run) {
  try {
    outcome.code = run();
  } catch (const std::exception& error) {
    outcome.failure = error.what();
  } catch (...) {
    outcome.failure = "unknown exception";
  }
}

int EndOfRun(const TerminalSetup& setup, const RunOutcome& outcome) {
  if (!outcome.refusal.empty()) {
    Report(setup.errorFd, outcome.refusal);
    return exit_code::Failed;
  }
  if (!outcome.code) {
    Report(setup.errorFd, "internal error: " + outcome.failure);
    return exit_code::Failed;
  }
  if (!outcome.messagesShown)
    for (const std::string& line : outcome.messages) Report(setup.errorFd, line);
  return *outcome.code;
}

}  // namespace quendal
