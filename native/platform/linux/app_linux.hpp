#pragma once

#include "shell_observer.hpp"

namespace quorvel::platform {

// The whole program after the process entry: builds the context, claims the single instance (a
// second launch hands over and returns 0), runs the GTK loop with the one window and returns the
// exit status. `observer` is told what the shell does and must outlive the call.
int run_app(int argc, char** argv, ShellObserver& observer);

}  // namespace quorvel::platform
