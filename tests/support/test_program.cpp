// quorvel-test: the shipped shell with an observer that the integration tests and the benchmark
// read and steer (tests/native/README.md lists its environment and its lines). Nothing here is
// linked into the program users install.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app_linux.hpp"
#include "app_profile.hpp"
#include "glib_owners.hpp"

namespace {

using namespace quorvel;
using platform::GCharPtr;
using platform::GErrorPtr;
using platform::GObjectPtr;
using platform::out_param;

void line(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Start-up milestones for the benchmark, wall clock in µs since the epoch.
void milestone(const char* name) {
  line(std::string("QUORVEL-TEST-TIME ") + name + " " + std::to_string(g_get_real_time()));
}

void script_failed(std::string_view error) {
  // Members in the documented order; a message that is not UTF-8 is mended rather than thrown on.
  const nlohmann::ordered_json failure{{"ok", false}, {"error", error}};
  line("QUORVEL-TEST " + failure.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer) {
  GErrorPtr error;
  GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, out_param(error)));
  if (!value) {
    script_failed(error ? error->message : "?");
    return;
  }
  // The page's own JSON text goes in as it is: parsed and written again, its numbers could be spelt
  // differently and a string holding a lone surrogate would not survive.
  GCharPtr json(jsc_value_to_json(value.get(), 0));
  line(std::string("QUORVEL-TEST {\"ok\":true,\"value\":") + (json ? json.get() : "null") + "}");
}

// QUORVEL_TEST_SCRIPT: run as the body of an async function in the page's main world.
void run_script(WebKitWebView* view) {
  const char* path = std::getenv("QUORVEL_TEST_SCRIPT");
  if (!path || !*path) return;
  GCharPtr body;
  if (!g_file_get_contents(path, out_param(body), nullptr, nullptr)) {
    script_failed("cannot read the test script");
    return;
  }
  webkit_web_view_call_async_javascript_function(view, body.get(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_script_done, nullptr);
}

const char* action_name(WebKitContextMenuAction a) {
  switch (a) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:
      return "none";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      return "open-link";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      return "open-link-in-new-window";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      return "download-link";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return "copy-link";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      return "open-image-in-new-window";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return "download-image";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return "copy-image";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
      return "copy-image-url";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      return "back";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      return "forward";
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      return "stop";
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return "reload";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return "delete";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return "select-all";
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      return "input-methods";
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      return "unicode";
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return "inspect";
    default:
      return nullptr;
  }
}

// QUORVEL_TEST_SECRET_DELAY_MS: every write and removal takes that much longer, as with a keyring
// that asks to be unlocked.
class SlowStore final : public bridge::SecretStore {
 public:
  SlowStore(bridge::SecretStore& inner, std::chrono::milliseconds delay) : inner_(inner), delay_(delay) {}
  Result<std::optional<std::string>> get(const std::string& key) override { return inner_.get(key); }
  Result<void> set(const std::string& key, const std::string& value) override {
    std::this_thread::sleep_for(delay_);
    return inner_.set(key, value);
  }
  Result<void> remove(const std::string& key) override {
    std::this_thread::sleep_for(delay_);
    return inner_.remove(key);
  }

 private:
  bridge::SecretStore& inner_;
  std::chrono::milliseconds delay_;
};

class PrintingObserver final : public platform::ShellObserver {
 public:
  // QUORVEL_TEST_URL: an app-origin path ("/x") or any absolute address.
  std::optional<std::string> first_address() override {
    const char* u = std::getenv("QUORVEL_TEST_URL");
    if (!u || !*u) return std::nullopt;
    return *u == '/' ? std::string(kAppOrigin) + u : std::string(u);
  }

  bridge::SecretStore& secret_store(bridge::SecretStore& system) override {
    const char* v = std::getenv("QUORVEL_TEST_SECRET_DELAY_MS");
    if (!v) return system;
    slow_.emplace(system, std::chrono::milliseconds(std::atoi(v)));
    return *slow_;
  }

  void window_starting() override { milestone("gtk"); }

  void window_mapped(GtkWindow* window) override {
    if (auto* gw = gtk_widget_get_window(GTK_WIDGET(window)); gw && GDK_IS_X11_WINDOW(gw))
      line("QUORVEL-TEST-WINDOW " + std::to_string(gdk_x11_window_get_xid(gw)));
  }

  void load_changed(WebKitWebView* view, WebKitLoadEvent event) override {
    if (event == WEBKIT_LOAD_STARTED) milestone("web");
    if (event == WEBKIT_LOAD_COMMITTED) milestone("committed");
    if (event == WEBKIT_LOAD_FINISHED) {
      milestone("loaded");
      run_script(view);
    }
  }

  void load_failed(std::string_view uri, std::string_view error) override {
    line("QUORVEL-TEST-LOAD-FAILED " + std::string(uri) + " " + std::string(error));
  }

  void navigation_refused(std::string_view uri) override { line("QUORVEL-TEST-REFUSED " + std::string(uri)); }

  // The menu as it will be shown, one action name per item.
  void context_menu_shown(WebKitContextMenu* menu) override {
    std::string text = "QUORVEL-TEST-CONTEXT-MENU";
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto action = webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data));
      const char* name = action_name(action);
      text += " ";
      text += name ? std::string(name) : "action-" + std::to_string(static_cast<int>(action));
    }
    line(text);
  }

  void download_refused(WebKitDownload* download) override {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    line(std::string("QUORVEL-TEST-DOWNLOAD ") + (uri ? uri : ""));
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                       const char* to = webkit_download_get_destination(d);
                       line(std::string("QUORVEL-TEST-DOWNLOAD-ENDED ") + (to ? to : ""));
                     }),
                     nullptr);
  }

  void second_launch() override { line("QUORVEL-TEST-SECOND-LAUNCH"); }
  void closing() override { line("QUORVEL-TEST-CLOSING"); }
  void close_cancelled() override { line("QUORVEL-TEST-CLOSE-CANCELLED"); }

 private:
  std::optional<SlowStore> slow_;
};

}  // namespace

int main(int argc, char** argv) {
  // Static: the bridge's worker may still hold the store when the process ends.
  static PrintingObserver observer;
  return quorvel::platform::run_app(argc, argv, observer);
}
