#pragma once

#include <functional>
#include <optional>

#include "start.hpp"

namespace quorvel::platform {

// Builds the context on a worker thread with an 8 MiB stack and joins it. Fatal (status 101)
// when the thread cannot be created or the builder yields nothing or throws.
AppContext build_context_on_worker(const std::function<std::optional<AppContext>()>& build);

}  // namespace quorvel::platform
