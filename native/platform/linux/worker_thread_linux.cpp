#include <pthread.h>

#include <string>

#include "worker_thread.hpp"

namespace quorvel {

namespace {

struct Start {
  std::string name;
  const std::function<void()>* job;
};

// The thread names itself before the job runs, so the job already sees the name.
void* run(void* arg) {
  const auto* start = static_cast<const Start*>(arg);
  pthread_setname_np(pthread_self(), start->name.c_str());
  (*start->job)();
  return nullptr;
}

}  // namespace

bool run_on_thread(std::string_view name, std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // The kernel keeps 15 bytes of a thread's name and refuses longer ones.
  Start start{std::string(name.substr(0, 15)), &job};
  pthread_t thread;
  const bool created =
      pthread_attr_setstacksize(&attr, stack_bytes) == 0 && pthread_create(&thread, &attr, run, &start) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace quorvel
