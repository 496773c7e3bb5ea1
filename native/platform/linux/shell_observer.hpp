#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "bridge/secret_store.hpp"

namespace quorvel::platform {

// What the shell tells about itself while it runs, and the few things it lets an observer choose.
// The shipped program hands in this class as it is: every method does nothing and changes nothing.
// The test program (tests/support) fills it in, so the program the tests start differs from the
// shipped one only by its observer. Every call comes on the main thread.
class ShellObserver {
 public:
  virtual ~ShellObserver() = default;

  // Asked once, before the first load: an address to load instead of the app origin's root.
  virtual std::optional<std::string> first_address() { return std::nullopt; }
  // Asked once, before the bridge takes its first call: the store its secret commands use, given
  // the system's. The returned store must outlive the process's last bridge call.
  virtual bridge::SecretStore& secret_store(bridge::SecretStore& system) { return system; }

  // The main window is about to be made (the loop is ready).
  virtual void window_starting() {}
  // The main window was mapped on the screen.
  virtual void window_mapped(GtkWindow*) {}
  // The main frame's load moved on (started, committed, finished).
  virtual void load_changed(WebKitWebView*, WebKitLoadEvent) {}
  virtual void load_failed(std::string_view /*uri*/, std::string_view /*error*/) {}
  // A navigation or frame load outside the app origin was refused.
  virtual void navigation_refused(std::string_view /*uri*/) {}
  // A context menu is about to be shown as it now stands (an empty one is not shown).
  virtual void context_menu_shown(WebKitContextMenu*) {}
  // The page started a download; the shell cancels it right after this call.
  virtual void download_refused(WebKitDownload*) {}
  // A forwarded launch from a second instance was handled.
  virtual void second_launch() {}
  // The window was closed and hidden; the process now waits for the page's work.
  virtual void closing() {}
  // A second launch during that wait called the close off.
  virtual void close_cancelled() {}
};

}  // namespace quorvel::platform
