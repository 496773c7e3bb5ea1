#include "bridge_linux.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app_profile.hpp"
#include "bridge/build_capability.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/read_ahead_store.hpp"
#include "command_worker.hpp"
#include "glib_owners.hpp"
#include "opener_linux.hpp"
#include "secret_store_linux.hpp"

namespace quorvel::platform {

namespace {

constexpr const char* kWorld = "quorvel-bridge";
constexpr const char* kHandler = "quorvelBridge";

// A function-local static that is built on first use and never destroyed: the detached worker may
// still wait on it while the process ends, and calls still open then are simply left.
template <typename T>
union NeverDestroyed {
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) : value(std::forward<Args>(args)...) {}
  ~NeverDestroyed() {}
  T value;
};

// Process-wide: the store and the opener hold no per-view state.
LibsecretStore& secret_store() {
  static LibsecretStore store{std::string(app_profile().identifier)};
  return store;
}

// In the development build the page comes from the dev server, and the bridge goes with it.
const BridgeCapability& capability() {
  static const BridgeCapability instance = bridge::build_capability(app_profile(), QUORVEL_DEV_SERVER);
  return instance;
}

// The store the commands use: the system's, or what the shell's observer put around it, behind the
// read ahead. Set by install_bridge before the first call.
bridge::SecretStore* g_store = nullptr;

const bridge::Dispatcher& dispatcher() {
  static GioOpener opener;
  static const bridge::Dispatcher instance{capability(), *g_store, opener, close_gate()};
  return instance;
}

// A call the page is waiting for. Holds WebKit and JSC objects, so it lives and dies on the main
// thread only; the worker sees nothing but the message and who sent it.
struct PendingCall {
  PendingCall() = default;
  PendingCall(PendingCall&&) = default;
  ~PendingCall() {
#ifndef NDEBUG
    if (reply || context) g_assert(g_main_context_is_owner(g_main_context_default()));
#endif
  }
  Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
  GObjectPtr<JSCContext> context;
};

// Main thread only.
std::unordered_map<std::uint64_t, PendingCall>& pending_calls() {
  static NeverDestroyed<std::unordered_map<std::uint64_t, PendingCall>> calls;
  return calls.value;
}

// The answer goes back to the page that is still waiting for it (main thread).
void deliver(std::uint64_t id, const bridge::Answer& answer) {
  auto& calls = pending_calls();
  auto it = calls.find(id);
  if (it == calls.end()) return;
  WebKitScriptMessageReply* to = it->second.reply.get();
  if (answer) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(it->second.context.get(), answer.value().c_str()));
    webkit_script_message_reply_return_value(to, value.get());
  } else {
    webkit_script_message_reply_return_error_message(to, answer.error().message.c_str());
  }
  calls.erase(it);  // reply and context released here, on the main thread
}

// GLib's half of the worker: a task runs on the default main context, i.e. the UI thread.
void post_to_ui(CommandWorker::UiTask task) {
  auto owned = std::make_unique<CommandWorker::UiTask>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<CommandWorker::UiTask*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(),
      +[](gpointer data) {
        const std::unique_ptr<CommandWorker::UiTask> done(static_cast<CommandWorker::UiTask*>(data));
      });
}

// Never destroyed: a command still running at the end's bound keeps the worker's state alive
// itself, and the process then ends without static destructors.
CommandWorker& worker() {
  static NeverDestroyed<CommandWorker> instance{post_to_ui};
  return instance.value;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer user_data) {
  auto* view = WEBKIT_WEB_VIEW(user_data);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "Bridge message must be text");
    return TRUE;
  }
  static std::uint64_t next_id = 0;
  const std::uint64_t id = ++next_id;
  const GBytesPtr raw(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(raw.get(), &size));
  // Larger messages are refused by the dispatcher without copying them whole.
  std::string message(data ? data : "", std::min<gsize>(size, bridge::kMaxMessageBytes + 1));
  // The view's current document is the caller as far as WebKit lets us know; the dispatcher refuses
  // anything that is not the app origin.
  const char* uri = webkit_web_view_get_uri(view);
  std::string document_url = uri ? uri : "";
  // The document that sent it, as of its arrival: a hold it asks for must not outlive a reload.
  const std::uint64_t document = close_gate().current_document();

  PendingCall call;
  call.reply.reset(webkit_script_message_reply_ref(reply));
  call.context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  pending_calls().emplace(id, std::move(call));
  const bool taken = worker().submit(
      [id, document, message = std::move(message), document_url = std::move(document_url)]() -> CommandWorker::UiTask {
        const bridge::Caller caller{app_profile().window.label, document_url, document};
        return [id, answer = dispatcher().handle_message(caller, message)] { deliver(id, answer); };
      });
  if (!taken) deliver(id, Error{"Bridge is closed"});
  return TRUE;
}

void add_script(WebKitUserContentManager* manager, std::string_view text, const char* world) {
  const std::string source(text);
  std::string allowed = bridge::user_script_pattern(capability().app_origin);
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  const Owned<WebKitUserScript, webkit_user_script_unref> script(
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

bridge::SecretStore& system_secret_store() { return secret_store(); }

void add_app_style_sheet(WebKitUserContentManager* content_manager, const std::string& css) {
  const std::string allowed = bridge::user_script_pattern(capability().app_origin);
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  const Owned<WebKitUserStyleSheet, webkit_user_style_sheet_unref> sheet(webkit_user_style_sheet_new(
      css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, allow_list, nullptr));
  webkit_user_content_manager_add_style_sheet(content_manager, sheet.get());
}

void install_bridge(WebKitWebView* view, WebKitUserContentManager* content_manager, bridge::SecretStore& store) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, kHandler, kWorld);
  // Tied to the view: the handler goes away with it.
  g_signal_connect_object(content_manager, "script-message-with-reply-received::quorvelBridge", G_CALLBACK(on_message),
                          view, static_cast<GConnectFlags>(0));

  // Order matters within a document: relay, then the bridge object, then the interceptor that uses it.
  add_script(content_manager, bridge::kLinuxRelayScript, kWorld);
  add_script(content_manager, bridge::kLinuxPageScript, nullptr);
  add_script(content_manager, bridge::kLinkInterceptorScript, nullptr);

  // The page reads the stored session as soon as it starts, and the Secret Service answers over
  // D-Bus: read it while the web process starts, first in the worker's queue, so the page's read is
  // answered from memory.
  // Never destroyed, like the worker that uses it.
  static auto* const ahead = new bridge::ReadAheadStore(store);
  g_store = ahead;
  worker().submit([] {
    ahead->read_ahead(std::string(bridge::kSessionTokenKey));
    return CommandWorker::UiTask{};
  });
}

std::size_t bridge_calls_in_flight() { return pending_calls().size(); }

bool finish_bridge_calls() { return worker().finish(kCommandDrainBound); }

CloseGate& close_gate() {
  // Never destroyed: the store's worker reports to it until the process ends.
  static NeverDestroyed<CloseGate> gate;
  return gate.value;
}

}  // namespace quorvel::platform
