#include "bridge_linux.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "app_profile.hpp"
#include "bridge/build_capability.hpp"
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

// In the development build the page comes from the dev server, and the bridge goes with it.
const BridgeCapability& capability() {
  static const BridgeCapability instance = bridge::build_capability(app_profile(), QUORVEL_DEV_SERVER);
  return instance;
}

const bridge::Dispatcher& dispatcher() {
  static GioOpener opener;
  static const bridge::Dispatcher instance{capability(), secret_store(), opener};
  return instance;
}

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};

struct Call {
  std::string message;
  std::string document_url;
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
  GPtr<JSCContext> context;
};

struct ReplyFree {
  void operator()(bridge::Reply* r) const { std::default_delete<bridge::Reply>()(r); }
};

void run_call(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* call = static_cast<const Call*>(data);
  const bridge::Caller caller{app_profile().window.label, call->document_url};
  auto reply = std::make_unique<bridge::Reply>(dispatcher().handle_message(caller, call->message));
  g_task_return_pointer(task, reply.release(), [](gpointer p) { ReplyFree{}(static_cast<bridge::Reply*>(p)); });
}

void finish_call(GObject*, GAsyncResult* result, gpointer) {
  GTask* task = G_TASK(result);
  auto* call = static_cast<Call*>(g_task_get_task_data(task));
  std::unique_ptr<bridge::Reply, ReplyFree> reply(static_cast<bridge::Reply*>(g_task_propagate_pointer(task, nullptr)));
  WebKitScriptMessageReply* to = call->reply.get();
  if (!reply) {
    webkit_script_message_reply_return_error_message(to, "Bridge call failed");
  } else if (reply->ok) {
    GPtr<JSCValue> value(jsc_value_new_string(call->context.get(), reply->text.c_str()));
    webkit_script_message_reply_return_value(to, value.get());
  } else {
    webkit_script_message_reply_return_error_message(to, reply->text.c_str());
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer user_data) {
  auto* view = WEBKIT_WEB_VIEW(user_data);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "Bridge message must be text");
    return TRUE;
  }
  GBytes* raw = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(raw, &size));
  auto call = std::make_unique<Call>();
  // Larger messages are refused by the dispatcher without copying them whole.
  call->message.assign(data ? data : "", std::min<gsize>(size, bridge::kMaxMessageBytes + 1));
  g_bytes_unref(raw);
  // The view's current document is the caller as far as WebKit lets us know; the dispatcher refuses
  // anything that is not the app origin.
  const char* uri = webkit_web_view_get_uri(view);
  call->document_url = uri ? uri : "";
  call->reply.reset(webkit_script_message_reply_ref(reply));
  call->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));

  GTask* task = g_task_new(nullptr, nullptr, finish_call, nullptr);
  g_task_set_task_data(task, call.release(), [](gpointer p) { std::default_delete<Call>()(static_cast<Call*>(p)); });
  // Secret Service and handler launch may block; keep them off the UI thread.
  g_task_run_in_thread(task, run_call);
  g_object_unref(task);
  return TRUE;
}

void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
  std::string allowed = bridge::user_script_pattern(capability().app_origin);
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

}  // namespace quorvel::platform
