/*
 * Builds the application context on a worker thread and ends the process with a message when that
 * fails.
 */
#include "start.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "worker_thread.hpp"

namespace quorvel {

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(kFatalExitStatus);
}

AppContext build_context(const std::function<std::optional<AppContext>()>& build) {
  std::optional<AppContext> result;
  const bool ran = run_on_thread("app-context", kContextThreadStack, [&] {
    // The job must not throw, so an exception becomes an empty result, which the calling thread
    // reports after the wait.
    try {
      result = build();
    } catch (...) {
      result.reset();
    }
  });
  if (!ran) fatal("unable to create thread with 8MiB stack");
  if (!result) fatal("error: the generated application context failed during creation");
  return *result;
}

}  // namespace quorvel
