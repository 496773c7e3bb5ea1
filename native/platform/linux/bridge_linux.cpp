#include "bridge_linux.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <memory>
#include <string>
#include <utility>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/link_interceptor_script.hpp"
#include "opener_linux.hpp"
#include "secret_store_linux.hpp"

namespace quorvel::platform {

namespace {

constexpr const char* kWorld = "quorvel-bridge";
constexpr const char* kHandler = "quorvelBridge";

// Runs in the private script world, which alone sees the message handler. It serves exactly one
// page-side bridge object: the first that introduces itself with its per-document nonce at
// document start, before any page script can listen. Requests and replies travel as JSON text in
// events whose names carry that nonce.
constexpr const char* kRelayScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quorvelBridge;
  if (!handler) return;
  var nonce = null;
  function errorText(e) {
    if (e && typeof e === 'object' && 'message' in e) return String(e.message);
    return String(e);
  }
  function respond(id, ok, payload) {
    document.dispatchEvent(new CustomEvent('quorvel-bridge-response-' + nonce,
      { detail: JSON.stringify({ id: id, ok: ok, payload: payload }) }));
  }
  function onRequest(event) {
    var request;
    try { request = JSON.parse(event.detail); } catch (e) { return; }
    if (!request || typeof request.id !== 'number' || typeof request.body !== 'string') return;
    var id = request.id;
    Promise.resolve()
      .then(function () { return handler.postMessage(request.body); })
      .then(function (result) { respond(id, true, typeof result === 'string' ? result : 'null'); },
            function (e) { respond(id, false, errorText(e)); });
  }
  function onHello(event) {
    if (nonce !== null || typeof event.detail !== 'string' || !/^[0-9a-f]{32}$/.test(event.detail)) return;
    nonce = event.detail;
    document.removeEventListener('quorvel-bridge-hello', onHello, true);
    document.addEventListener('quorvel-bridge-request-' + nonce, onRequest, true);
    document.dispatchEvent(new CustomEvent('quorvel-bridge-ack-' + nonce));
  }
  document.addEventListener('quorvel-bridge-hello', onHello, true);
  document.dispatchEvent(new CustomEvent('quorvel-bridge-relay-ready'));
})();
)JS";

// The page's view of the bridge: window.__QUORVEL_BRIDGE__.invoke(command, args, options).
// Resolves with the command's JSON result, rejects with an Error carrying the native text.
constexpr const char* kPageScript = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUORVEL_BRIDGE__')) return;
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Custom = CustomEvent;
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var nonce = Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
  var linked = false;
  var nextId = 1;
  var pending = new Map();

  function hello() { dispatch.call(doc, new Custom('quorvel-bridge-hello', { detail: nonce })); }
  function onAck() {
    linked = true;
    doc.removeEventListener('quorvel-bridge-relay-ready', hello, true);
    doc.removeEventListener('quorvel-bridge-ack-' + nonce, onAck, true);
  }
  function onResponse(event) {
    var response;
    try { response = JSON.parse(event.detail); } catch (e) { return; }
    var call = response && pending.get(response.id);
    if (!call) return;
    pending.delete(response.id);
    if (!response.ok) { call.reject(new Error(String(response.payload))); return; }
    try { call.resolve(JSON.parse(response.payload)); } catch (e) { call.reject(new Error('Malformed bridge result')); }
  }
  doc.addEventListener('quorvel-bridge-ack-' + nonce, onAck, true);
  doc.addEventListener('quorvel-bridge-relay-ready', hello, true);
  doc.addEventListener('quorvel-bridge-response-' + nonce, onResponse, true);
  // Whichever of the two scripts runs second completes the introduction; both run before any page
  // script, and the listeners go once the relay has acknowledged.
  hello();

  function invoke(command, args, options) {
    return new Promise(function (resolve, reject) {
      if (!linked) { reject(new Error('Bridge is not available')); return; }
      var body;
      try {
        body = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
      } catch (e) {
        reject(new Error('Bridge arguments cannot be sent: ' + (e && e.message)));
        return;
      }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      dispatch.call(doc, new Custom('quorvel-bridge-request-' + nonce, { detail: JSON.stringify({ id: id, body: body }) }));
    });
  }

  Object.defineProperty(window, '__QUORVEL_BRIDGE__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false, enumerable: false, configurable: false,
  });
})();
)JS";

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

// Process-wide: the store and the opener hold no per-view state.
LibsecretStore& secret_store() {
  static LibsecretStore store{std::string(app_profile().identifier)};
  return store;
}

#if QUORVEL_TEST_HOOKS
// Test builds: QUORVEL_TEST_SECRET_DELAY_MS=<n> makes every write and removal take n ms longer, as a
// keyring that asks to be unlocked does.
class SlowStore final : public bridge::SecretStore {
 public:
  explicit SlowStore(bridge::SecretStore& inner) : inner_(inner) {
    if (const char* v = std::getenv("QUORVEL_TEST_SECRET_DELAY_MS")) delay_ = std::chrono::milliseconds(std::atoi(v));
  }
  bridge::SecretResult get(const std::string& key) override { return inner_.get(key); }
  bridge::SecretResult set(const std::string& key, const std::string& value) override {
    std::this_thread::sleep_for(delay_);
    return inner_.set(key, value);
  }
  bridge::SecretResult remove(const std::string& key) override {
    std::this_thread::sleep_for(delay_);
    return inner_.remove(key);
  }

 private:
  bridge::SecretStore& inner_;
  std::chrono::milliseconds delay_{0};
};
#endif

const bridge::Dispatcher& dispatcher() {
  static GioOpener opener;
#if QUORVEL_TEST_HOOKS
  static SlowStore store{secret_store()};
#else
  auto& store = secret_store();
#endif
  static const bridge::Dispatcher instance{app_profile().capability, store, opener};
  return instance;
}

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};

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
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
  GPtr<JSCContext> context;
};

struct Job {
  std::uint64_t id;
  std::string message;
  std::string document_url;
};

struct Done {
  std::uint64_t id;
  bridge::Reply reply;
};

// Main thread only. Never destroyed: calls still open when the process ends are simply left.
std::unordered_map<std::uint64_t, PendingCall>& pending_calls() {
  static auto* calls = new std::unordered_map<std::uint64_t, PendingCall>();
  return *calls;
}

gboolean deliver(gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  auto& calls = pending_calls();
  auto it = calls.find(done->id);
  if (it == calls.end()) return G_SOURCE_REMOVE;
  WebKitScriptMessageReply* to = it->second.reply.get();
  if (done->reply.ok) {
    GPtr<JSCValue> value(jsc_value_new_string(it->second.context.get(), done->reply.text.c_str()));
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
      const bridge::Caller caller{app_profile().window.label, job.document_url};
      auto done = std::make_unique<Done>(Done{job.id, dispatcher().handle_message(caller, job.message)});
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver, done.release(), nullptr);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool started_ = false;
};

// Never destroyed: its detached worker may still wait on it while the process ends.
CallQueue& call_queue() {
  static auto* queue = new CallQueue();
  return *queue;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer user_data) {
  auto* view = WEBKIT_WEB_VIEW(user_data);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "Bridge message must be text");
    return TRUE;
  }
  static std::uint64_t next_id = 0;
  Job job{++next_id, {}, {}};
  GBytes* raw = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(raw, &size));
  // Larger messages are refused by the dispatcher without copying them whole.
  job.message.assign(data ? data : "", std::min<gsize>(size, bridge::kMaxMessageBytes + 1));
  g_bytes_unref(raw);
  // The view's current document is the caller as far as WebKit lets us know; the dispatcher refuses
  // anything that is not the app origin.
  const char* uri = webkit_web_view_get_uri(view);
  job.document_url = uri ? uri : "";

  PendingCall call;
  call.reply.reset(webkit_script_message_reply_ref(reply));
  call.context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  pending_calls().emplace(job.id, std::move(call));
  call_queue().push(std::move(job));
  return TRUE;
}

void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
  std::string allowed = std::string(app_profile().capability.app_origin) + "/*";
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void install_bridge(WebKitWebView* view, WebKitUserContentManager* content_manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, kHandler, kWorld);
  // Tied to the view: the handler goes away with it.
  g_signal_connect_object(content_manager, "script-message-with-reply-received::quorvelBridge",
                          G_CALLBACK(on_message), view, static_cast<GConnectFlags>(0));

  // Order matters within a document: relay, then the bridge object, then the interceptor that uses it.
  add_script(content_manager, kRelayScript, kWorld);
  add_script(content_manager, kPageScript, nullptr);
  const std::string interceptor(bridge::kLinkInterceptorScript);
  add_script(content_manager, interceptor.c_str(), nullptr);

  // The page reads the stored session as soon as it starts; connect to the store meanwhile.
  secret_store().warm_up();
}

std::size_t bridge_calls_in_flight() { return pending_calls().size(); }

}  // namespace quorvel::platform
