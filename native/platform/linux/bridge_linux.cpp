#include "bridge_linux.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app_profile.hpp"
#include "bridge/build_capability.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/page_scripts.hpp"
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
  NeverDestroyed() : value() {}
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

// The store the commands use: the system's, or what the shell's observer put around it. Set by
// install_bridge before the first call, which starts the worker that reads it.
bridge::SecretStore* g_store = nullptr;

const bridge::Dispatcher& dispatcher() {
  static GioOpener opener;
  static const bridge::Dispatcher instance{capability(), *g_store, opener, close_gate()};
  return instance;
}

// A call the page is waiting for. Holds WebKit and JSC objects, so it lives and dies on the main
// thread only; the worker sees nothing but the Job.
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

struct Job {
  std::uint64_t id;
  std::string message;
  std::string document_url;
  std::uint64_t document = 0;
};

struct Done {
  std::uint64_t id;
  bridge::Reply reply;
};

// Main thread only.
std::unordered_map<std::uint64_t, PendingCall>& pending_calls() {
  static NeverDestroyed<std::unordered_map<std::uint64_t, PendingCall>> calls;
  return calls.value;
}

gboolean deliver(gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  auto& calls = pending_calls();
  auto it = calls.find(done->id);
  if (it == calls.end()) return G_SOURCE_REMOVE;
  WebKitScriptMessageReply* to = it->second.reply.get();
  if (done->reply.ok) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(it->second.context.get(), done->reply.text.c_str()));
    webkit_script_message_reply_return_value(to, value.get());
  } else {
    webkit_script_message_reply_return_error_message(to, done->reply.text.c_str());
  }
  calls.erase(it);  // reply and context released here, on the main thread
  return G_SOURCE_REMOVE;
}

// One worker takes the calls in order of arrival: a write followed at once by a removal must not
// overtake each other in the store. The Secret Service and handler launch may block, so they stay
// off the UI thread.
class CallQueue {
 public:
  void push(Job job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    jobs_.push_back(std::move(job));
    ready_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      const bridge::Caller caller{app_profile().window.label, job.document_url, job.document};
      auto done = std::make_unique<Done>(Done{job.id, dispatcher().handle_message(caller, job.message)});
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver, done.release(), nullptr);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool started_ = false;
};

CallQueue& call_queue() {
  static NeverDestroyed<CallQueue> queue;
  return queue.value;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer user_data) {
  auto* view = WEBKIT_WEB_VIEW(user_data);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "Bridge message must be text");
    return TRUE;
  }
  static std::uint64_t next_id = 0;
  Job job{++next_id, {}, {}};
  const GBytesPtr raw(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(raw.get(), &size));
  // Larger messages are refused by the dispatcher without copying them whole.
  job.message.assign(data ? data : "", std::min<gsize>(size, bridge::kMaxMessageBytes + 1));
  // The view's current document is the caller as far as WebKit lets us know; the dispatcher refuses
  // anything that is not the app origin.
  const char* uri = webkit_web_view_get_uri(view);
  job.document_url = uri ? uri : "";
  // The document that sent it, as of its arrival: a hold it asks for must not outlive a reload.
  job.document = close_gate().current_document();

  PendingCall call;
  call.reply.reset(webkit_script_message_reply_ref(reply));
  call.context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  pending_calls().emplace(job.id, std::move(call));
  call_queue().push(std::move(job));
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

void install_bridge(WebKitWebView* view, WebKitUserContentManager* content_manager, bridge::SecretStore& store) {
  g_store = &store;
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, kHandler, kWorld);
  // Tied to the view: the handler goes away with it.
  g_signal_connect_object(content_manager, "script-message-with-reply-received::quorvelBridge", G_CALLBACK(on_message),
                          view, static_cast<GConnectFlags>(0));

  // Order matters within a document: relay, then the bridge object, then the interceptor that uses it.
  add_script(content_manager, bridge::kLinuxRelayScript, kWorld);
  add_script(content_manager, bridge::kLinuxPageScript, nullptr);
  add_script(content_manager, bridge::kLinkInterceptorScript, nullptr);

  // The page reads the stored session as soon as it starts; connect to the store meanwhile.
  secret_store().warm_up();
}

std::size_t bridge_calls_in_flight() { return pending_calls().size(); }

CloseGate& close_gate() {
  // Never destroyed: the store's worker reports to it until the process ends.
  static NeverDestroyed<CloseGate> gate;
  return gate.value;
}

}  // namespace quorvel::platform
