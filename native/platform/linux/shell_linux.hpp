#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell_observer.hpp"
#include "start.hpp"

namespace quorvel::platform {

// Creates the window "main" with its web view on the app origin, telling `observer` (which must
// outlive the window) what happens from then on. Returns false with `error` set when the window
// cannot be made.
bool create_main_window(const AppContext& context, ShellObserver& observer, std::string& error);

// The main window once created, for the single-instance hand-off; null before.
GtkWindow* main_window();

// A second launch while a closed window waits for the page's work: the close is off and the window
// stays. False when no close was waiting.
bool cancel_close();

}  // namespace quorvel::platform
