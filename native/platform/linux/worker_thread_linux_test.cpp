/*
 * Checks that run_on_thread runs its job on a separate named thread with enough stack and waits
 * for it, and that it returns false when no thread can be made.
 */
#include "worker_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

namespace quorvel {
namespace {

TEST(WorkerThread, RunsTheJobOnANamedThreadWithTheAskedStackAndJoinsIt) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  std::size_t stack = 0;
  std::string name;
  bool same_thread = true;
  const pthread_t caller = pthread_self();
  ASSERT_TRUE(run_on_thread("app-context", kStack, [&] {
    // Measured from inside the job, so it reflects the running thread and not just the request.
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    same_thread = pthread_equal(pthread_self(), caller) != 0;
  }));
  // Joined: everything the job wrote is there.
  EXPECT_GE(stack, kStack);
  EXPECT_EQ(name, "app-context");
  EXPECT_FALSE(same_thread);
}

TEST(WorkerThread, AnImpossibleStackIsRefusedWithoutRunningTheJob) {
  bool ran = false;
  // 2^62 bytes is more than a process can map, so creation fails.
  EXPECT_FALSE(run_on_thread("too-big", std::size_t{1} << 62, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quorvel
