#include "start.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvel {

namespace {

struct Job {
  const std::function<std::optional<AppContext>()>* build;
  std::optional<AppContext> result;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    job->result = (*job->build)();
  } catch (...) {
    job->result.reset();
  }
  return nullptr;
}

}  // namespace

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(kFatalExitStatus);
}

AppContext build_context(const std::function<std::optional<AppContext>()>& build) {
  Job job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) fatal("unable to create thread with 8MiB stack");
  bool created =
      pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 && pthread_create(&thread, &attr, run_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) fatal("unable to create thread with 8MiB stack");
#if defined(__linux__)
  pthread_setname_np(thread, "app-context");
#endif
  pthread_join(thread, nullptr);
  if (!job.result) fatal("error: the generated application context failed during creation");
  return *job.result;
}

}  // namespace quorvel
