/*
 * Queues commands for one thread and counts each from submit until its reply has been posted. The
 * queue, the count and the stop flag live in a State that the thread co-owns, so a detached thread
 * can outlast the worker object. One condition variable serves both the thread waiting for work
 * and finish() waiting for the count to reach zero, hence notify_all.
 */
#include "command_worker.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace quorvel {

struct CommandWorker::State {
  explicit State(PostToUi post) : post_to_ui(std::move(post)) {}
  const PostToUi post_to_ui;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Command> commands;
  std::size_t in_flight = 0;
  bool stopping = false;
};

CommandWorker::CommandWorker(PostToUi post_to_ui) : state_(std::make_shared<State>(std::move(post_to_ui))) {
  thread_ = std::thread([state = state_] { run(state); });
}

CommandWorker::~CommandWorker() { finish(std::chrono::milliseconds::max()); }

bool CommandWorker::submit(Command command) {
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    state_->commands.push_back(std::move(command));
    ++state_->in_flight;
  }
  state_->wake.notify_all();
  return true;
}

std::size_t CommandWorker::in_flight() const {
  const std::lock_guard lock(state_->mutex);
  return state_->in_flight;
}

bool CommandWorker::finish(std::chrono::milliseconds bound) {
  if (!thread_.joinable()) return true;  // finished before
  bool drained = true;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    auto idle = [this] { return state_->in_flight == 0; };
    // wait_for adds the bound to the current time, which the largest duration would overflow, so
    // that value gets an untimed wait.
    if (bound == std::chrono::milliseconds::max())
      state_->wake.wait(lock, idle);
    else
      drained = state_->wake.wait_for(lock, bound, idle);
  }
  if (drained)
    thread_.join();
  else
    thread_.detach();
  return drained;
}

void CommandWorker::run(const std::shared_ptr<State>& state) {
  for (;;) {
    Command command;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->commands.empty(); });
      // Empty here means stopping, so commands queued before the stop still run first.
      if (state->commands.empty()) return;
      command = std::move(state->commands.front());
      state->commands.pop_front();
    }
    // Runs unlocked, so submit and in_flight do not wait for a slow command.
    if (UiTask done = command()) state->post_to_ui(std::move(done));
    {
      const std::lock_guard lock(state->mutex);
      --state->in_flight;
    }
    state->wake.notify_all();
  }
}

}  // namespace quorvel
