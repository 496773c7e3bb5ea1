// The least our shell could do: the client's window (same size and title), its compositing policy
// and persistent web-site data setup, and one page from a custom scheme. What the page does is
// the benchmark's choice:
//   (no options)      a trivial page with the product name (pulls in the same CJK font);
//   --tick            that page plus one text change a second, the least a running clock repaints;
//   --tick-rests      the same, with the timer resting while the page is hidden;
//   --dir DIR         the files under DIR (a built interface, served as they are, without the
//                     client's bridge or security header, with its desktop-font style sheet);
//   --script FILE     after load-finished, FILE runs as the body of an async function in the page
//                     (as the client's test program runs it); its value is printed as
//                     `FLOOR-REPORT {"ok":true,"value":<json>}`.
//   --page FILE       FILE as the page (with --dir: as the page at the root, the rest from DIR).
//                     It may post a JSON report to the "floor" message handler (printed as
//                     `FLOOR-REPORT <json>`) and read a secret through the "secret" handler (reply:
//                     the stored text or null), which looks it up the way the client's store does:
//                     --secret-schema NAME, attribute key=<message text>.
//   --read-ahead KEY  as the client does, the secret under KEY is read as the program starts and
//                     the page's first read of it is answered from memory.
//   --bridge          the client's document-start scripts (its relay in a private script world,
//                     its bridge object, its link interceptor) and its message handler in that
//                     world; the page reads a secret through window.__QUORVEL_BRIDGE__ as the
//                     client does (command "secret_get", the JSON text of the value or null).
// Prints `FLOOR-TIME <milestone> <µs since the epoch>` for gtk (loop ready), web (web process
// has started the load), committed, and `FLOOR-LOADED <µs>` at load-finished.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsecret/secret.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "page_scripts.hpp"
#include "system_font.hpp"

namespace {

constexpr char kIdentifier[] = "com.quorvelx.floor";
constexpr char kTitle[] = "翎骁加速器";
constexpr char kPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>翎骁加速器</title></head>"
    "<body><div id=\"root\">翎骁加速器</div></body></html>";
constexpr char kTickPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>翎骁加速器</title></head>"
    "<body><div id=\"root\">翎骁加速器</div><div id=\"t\">0</div>"
    "<script>let n=0;setInterval(()=>{document.getElementById('t').textContent=String(++n)},1000)</script>"
    "</body></html>";

// The same tick, resting while the page is hidden and catching up when shown, as the client's
// engine does: what a page that ran costs minimised once it does nothing.
constexpr char kTickRestsPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>翎骁加速器</title></head>"
    "<body><div id=\"root\">翎骁加速器</div><div id=\"t\">0</div>"
    "<script>let n=0,id=0;const t0=performance.now(),draw=()=>{n=Math.floor((performance.now()-t0)/1000);"
    "document.getElementById('t').textContent=String(n)},run=()=>{clearInterval(id);"
    "if(!document.hidden){draw();id=setInterval(draw,1000)}};"
    "document.addEventListener('visibilitychange',run);run()</script>"
    "</body></html>";

std::string g_page = kPage;
std::string g_schema_name;
SecretSchema g_schema{};

void mark(const char* what) {
  std::printf("FLOOR-TIME %s %lld\n", what, static_cast<long long>(g_get_real_time()));
  std::fflush(stdout);
}

std::string dir_from(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v == '/' ? std::string(v) : fallback) + "/" + kIdentifier;
}

std::string g_dir;

const char* content_type(std::string_view path) {
  auto ends = [&](std::string_view e) { return path.size() >= e.size() && path.substr(path.size() - e.size()) == e; };
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  return "text/html";
}

// --dir: the files of a built page, as plain files (the client's own table is compressed).
void serve_file(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* data = nullptr;
  gsize size = 0;
  if (path.find("..") != std::string::npos || !g_file_get_contents((g_dir + path).c_str(), &data, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* body = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(size), content_type(path));
  g_object_unref(body);
}

bool g_page_given = false;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (!g_dir.empty() && !(g_page_given && (path.empty() || path == "/"))) return serve_file(request);
  GInputStream* body = g_memory_input_stream_new_from_data(g_page.data(), static_cast<gssize>(g_page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(g_page.size()), "text/html");
  g_object_unref(body);
}

std::string g_script;

void on_script_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  char* json = value ? jsc_value_to_json(value, 0) : nullptr;
  if (json) {
    std::printf("FLOOR-REPORT {\"ok\":true,\"value\":%s}\n", json);
  } else {
    std::printf("FLOOR-REPORT {\"ok\":false,\"error\":\"script failed\"}\n");
  }
  std::fflush(stdout);
  g_free(json);
  if (value) g_object_unref(value);
  g_clear_error(&error);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) mark("web");
  if (event == WEBKIT_LOAD_COMMITTED) mark("committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("FLOOR-LOADED %lld\n", static_cast<long long>(g_get_real_time()));
  std::fflush(stdout);
  // --script: the client's benchmark hook, run exactly as the client's test program runs it.
  if (!g_script.empty())
    webkit_web_view_call_async_javascript_function(view, g_script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_script_done, nullptr);
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("FLOOR-REPORT %s\n", text ? text : "null");
  std::fflush(stdout);
  g_free(text);
}

struct Lookup {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool json = false;  // through the client's relay: the value's JSON text
};

// Answers the page's read with the secret, or null for none, and lets go of the call.
void answer(Lookup* l, const char* secret) {
  JSCValue* value = l->json  ? jsc_value_new_string(l->context, secret ? nlohmann::json(secret).dump().c_str() : "null")
                    : secret ? jsc_value_new_string(l->context, secret)
                             : jsc_value_new_null(l->context);
  webkit_script_message_reply_return_value(l->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(l->reply);
  g_object_unref(l->context);
  delete l;
}

void looked_up(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_finish(result, &error);
  answer(static_cast<Lookup*>(data), secret);
  secret_password_free(secret);
  g_clear_error(&error);
}

// --read-ahead: the value read at start (done once the lookup has answered), and the page's first
// read of the key when it came before that answer.
std::string g_ahead_key;
struct {
  bool done = false;
  bool taken = false;
  std::string value;
  bool found = false;
  Lookup* waiting = nullptr;
} g_ahead;

void answer_ahead(Lookup* l) {
  g_ahead.taken = true;
  answer(l, g_ahead.found ? g_ahead.value.c_str() : nullptr);
}

void read_ahead_done(GObject*, GAsyncResult* result, gpointer) {
  gchar* secret = secret_password_lookup_finish(result, nullptr);
  g_ahead.done = true;
  g_ahead.found = secret != nullptr;
  if (secret) g_ahead.value = secret;
  secret_password_free(secret);
  if (g_ahead.waiting) answer_ahead(g_ahead.waiting);
}

void read_secret(Lookup* l, const std::string& key) {
  if (!g_ahead_key.empty() && g_ahead_key == key && !g_ahead.taken && !g_ahead.waiting) {
    if (g_ahead.done)
      answer_ahead(l);
    else
      g_ahead.waiting = l;
  } else {
    secret_password_lookup(&g_schema, nullptr, looked_up, l, "key", key.c_str(), nullptr);
  }
}

gboolean on_secret(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* key = jsc_value_to_string(value);
  read_secret(
      new Lookup{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))}, key);
  g_free(key);
  return TRUE;
}

// --bridge: the client's messages, {"cmd":...,"args":{...}}. A read is looked up; the close hold and a
// write are answered at once, as the client's store would once done (the floor keeps nothing).
gboolean on_bridge(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  const auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  const std::string cmd = message.is_object() ? message.value("cmd", "") : "";
  if (cmd == "session_hold" || cmd == "secret_set") {
    JSCValue* done = jsc_value_new_string(jsc_value_get_context(value), "null");
    webkit_script_message_reply_return_value(reply, done);
    g_object_unref(done);
    return TRUE;
  }
  static const nlohmann::json::json_pointer kKey("/args/key");
  if (cmd != "secret_get" || !message.contains(kKey) || !message[kKey].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "not a secret read");
    return TRUE;
  }
  read_secret(
      new Lookup{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), true},
      message[kKey].get<std::string>());
  return TRUE;
}

void add_script(WebKitUserContentManager* content, std::string_view text, const char* world) {
  const std::string source(text);
  const char* const allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void warmed(GObject*, GAsyncResult* result, gpointer) {
  if (SecretService* s = secret_service_get_finish(result, nullptr)) g_object_unref(s);
}

}  // namespace

int main(int argc, char** argv) {
  bool tick = false;
  bool tick_rests = false;
  bool bridge = false;
  const char* page_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--tick") tick = true;
    if (a == "--tick-rests") tick_rests = true;
    if (a == "--bridge") bridge = true;
    if (a == "--page" && i + 1 < argc) page_file = argv[++i];
    if (a == "--secret-schema" && i + 1 < argc) g_schema_name = argv[++i];
    if (a == "--read-ahead" && i + 1 < argc) g_ahead_key = argv[++i];
    if (a == "--dir" && i + 1 < argc) g_dir = argv[++i];
    if (a == "--script" && i + 1 < argc) {
      gchar* text = nullptr;
      if (!g_file_get_contents(argv[++i], &text, nullptr, nullptr)) return 2;
      g_script = text;
      g_free(text);
    }
  }
  if (tick) g_page = kTickPage;
  if (tick_rests) g_page = kTickRestsPage;
  if (page_file) {
    gchar* text = nullptr;
    if (!g_file_get_contents(page_file, &text, nullptr, nullptr)) return 2;
    g_page = text;
    g_free(text);
    g_page_given = true;
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  mark("gtk");
  const char* h = std::getenv("HOME");
  const std::string home = h && *h == '/' ? h : "/tmp";
  const std::string data_dir = dir_from("XDG_DATA_HOME", home + "/.local/share");
  const std::string cache_dir = dir_from("XDG_CACHE_HOME", home + "/.cache");

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (page_file) {
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_report), nullptr);
  }
  if (!g_schema_name.empty()) {
    g_schema.name = g_schema_name.c_str();
    g_schema.flags = SECRET_SCHEMA_NONE;
    g_schema.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    if (bridge) {
      // As the client: the handler only in its private world, the relay there, the page's side after it.
      webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvelBridge",
                                                                             "quorvel-bridge");
      g_signal_connect(content, "script-message-with-reply-received::quorvelBridge", G_CALLBACK(on_bridge), nullptr);
      add_script(content, quorvel::bridge::kLinuxRelayScript, "quorvel-bridge");
      add_script(content, quorvel::bridge::kLinuxPageScript, nullptr);
      add_script(content, quorvel::bridge::kLinkInterceptorScript, nullptr);
    } else {
      webkit_user_content_manager_register_script_message_handler_with_reply(content, "secret", nullptr);
      g_signal_connect(content, "script-message-with-reply-received::secret", G_CALLBACK(on_secret), nullptr);
    }
    // Same as the client: the store is connected (and with --read-ahead, read) while the page loads.
    if (g_ahead_key.empty())
      secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, warmed, nullptr);
    else
      secret_password_lookup(&g_schema, nullptr, read_ahead_done, nullptr, "key", g_ahead_key.c_str(), nullptr);
  }

  if (!g_dir.empty()) {
    // The client's interface gets from the client the desktop's font by name.
    const std::string css = quorvel::platform::desktop_font_style_sheet();
    if (!css.empty()) {
      WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                                WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(content, sheet);
      webkit_user_style_sheet_unref(sheet);
    }
  }

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  // The client's policy: painting without GPU compositing holds about a quarter less memory.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  // As the client: the web process is started before the window is made.
  webkit_web_view_load_uri(view, "app://localhost/");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 390, 690);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     if (GdkWindow* gw = gtk_widget_get_window(w)) {
                       std::printf("FLOOR-WINDOW %lu\n", static_cast<unsigned long>(gdk_x11_window_get_xid(gw)));
                       std::fflush(stdout);
                     }
                     return FALSE;
                   }),
                   nullptr);

  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
