#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace quorvel {

// How long the end of the program waits for bridge commands the page has already made.
inline constexpr std::chrono::milliseconds kCommandDrainBound{3000};

// Runs the bridge's commands one at a time, in order of arrival, on one thread of its own: a write
// followed at once by a removal must not overtake each other in the store, and the store and the
// handler launch may block, so they stay off the UI thread. What a command hands back (its reply)
// goes to the UI thread through the backend's `post_to_ui`, the only part a backend provides.
//
// One shutdown rule on every backend: finish() stops taking commands, lets the queued ones run up
// to a time bound and joins the thread; a command still running at the bound is left to finish on
// its own (the worker shares its state with the thread), and the process must then end without
// running static destructors under it.
class CommandWorker {
 public:
  using UiTask = std::function<void()>;
  // Runs on the worker; what it returns (may be empty) is handed to post_to_ui.
  using Command = std::function<UiTask()>;
  using PostToUi = std::function<void(UiTask)>;

  explicit CommandWorker(PostToUi post_to_ui);
  ~CommandWorker();  // finish() without a bound
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // False once finish() has begun: the command is dropped.
  bool submit(Command command);
  // Commands queued or running.
  std::size_t in_flight() const;
  // True when every queued command ran within `bound`.
  bool finish(std::chrono::milliseconds bound);

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace quorvel
