/*
 * Drives the worker with real threads, using a fake UI queue that the test empties by hand and
 * promises that hold a command until released. The cases cover order and reply delivery, draining
 * on finish, and a finish that gives up at its bound.
 */
#include "command_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The UI thread's queue, run by the test.
struct FakeUi {
  std::mutex mutex;
  std::vector<CommandWorker::UiTask> tasks;
  CommandWorker::PostToUi poster() {
    return [this](CommandWorker::UiTask task) {
      const std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    };
  }
  // Takes the tasks out under the lock and runs them after releasing it, so a task that posts
  // another does not deadlock; the new one waits for the next call.
  void run_all() {
    std::vector<CommandWorker::UiTask> now;
    {
      const std::lock_guard lock(mutex);
      now.swap(tasks);
    }
    for (auto& task : now) task();
  }
};

TEST(CommandWorker, RunsInOrderAndHandsRepliesToTheUiThread) {
  FakeUi ui;
  std::vector<int> ran, answered;
  {
    CommandWorker worker(ui.poster());
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(worker.submit([&ran, &answered, i]() -> CommandWorker::UiTask {
        ran.push_back(i);
        if (i % 2 != 0) return nullptr;  // nothing for the UI thread
        return [&answered, i] { answered.push_back(i); };
      }));
    EXPECT_TRUE(worker.finish(10s));
    EXPECT_EQ(worker.in_flight(), 0U);
  }
  // finish has joined the thread, so ran can be read here without a lock.
  ASSERT_EQ(ran.size(), 50U);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_TRUE(answered.empty());  // only the UI thread runs replies
  ui.run_all();
  // Even i from 0 to 48 return a reply, which makes 25.
  ASSERT_EQ(answered.size(), 25U);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(answered[i], 2 * i);
}

TEST(CommandWorker, FinishDrainsQueuedCommandsAndThenRefusesNewOnes) {
  FakeUi ui;
  CommandWorker worker(ui.poster());
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> done{0};
  worker.submit([gate, &done]() -> CommandWorker::UiTask {
    gate.wait();
    ++done;
    return nullptr;
  });
  for (int i = 0; i < 3; ++i)
    worker.submit([&done]() -> CommandWorker::UiTask {
      ++done;
      return nullptr;
    });
  // The first command cannot pass the gate yet, so it still counts, whether running or queued,
  // along with the three behind it.
  EXPECT_EQ(worker.in_flight(), 4U);
  auto finishing = std::async(std::launch::async, [&] { return worker.finish(10s); });
  release.set_value();
  EXPECT_TRUE(finishing.get());
  EXPECT_EQ(done, 4);  // a queued secret write is not dropped by the close
  EXPECT_FALSE(worker.submit([]() -> CommandWorker::UiTask { return nullptr; }));
  EXPECT_TRUE(worker.finish(0ms));  // a second finish has nothing left to do
}

TEST(CommandWorker, ACommandStillRunningAtTheBoundIsLeftToFinishOnItsOwn) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> gate = release->get_future().share();
  // Shared with the command, which can outlive this test body if the wait below runs out.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    CommandWorker worker([](const CommandWorker::UiTask&) {});
    worker.submit([gate, finished]() -> CommandWorker::UiTask {
      gate.wait();
      *finished = true;
      return nullptr;
    });
    EXPECT_FALSE(worker.finish(50ms));
    EXPECT_EQ(worker.in_flight(), 1U);
  }  // the worker object is gone; its thread still runs the command
  release->set_value();
  // The detached thread cannot be joined, so this polls for up to about 5 s (500 times 10 ms).
  for (int i = 0; i < 500 && !*finished; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(*finished);
}

}  // namespace
}  // namespace quorvel
