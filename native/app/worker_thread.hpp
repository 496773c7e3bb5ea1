#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace quorvel {

// Runs `job` on a new thread with a stack of `stack_bytes`, named `name` where the system keeps
// thread names, and waits for it to end. False when the thread cannot be created; `job` did not
// run then. `job` must not throw. Each backend implements it with its own thread API.
bool run_on_thread(std::string_view name, std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace quorvel
