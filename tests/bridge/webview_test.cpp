// The Linux bridge inside a real WebKitGTK view: pages of the app origin reach the commands,
// pages of any other origin see nothing of the bridge.
#include "bridge_linux.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Temporary directory of this run, set by main() before the tests. The recording handler leaves
// its file here.
std::string g_root;

// What the app scheme can serve, keyed by the full address. Both hosts share the scheme and differ
// only in the host, localhost being the app origin. '/child.js' resolves against the host of the
// page that loads it, so the script is listed once for each host.
const std::map<std::string, std::string> kPages = {
    {"app://localhost/index.html",
     "<!doctype html><html><head><title>app</title></head><body>"
     "<a id=blank href='https://example.com/register?from=app' target=_blank>register</a>"
     "<a id=file href='file:///etc/hostname' target=_blank>file</a>"
     "</body></html>"},
    {"app://localhost/frame.html",
     "<!doctype html><html><body><iframe id=other src='app://elsewhere/child.html'></iframe>"
     "<iframe id=same src='app://localhost/child.html'></iframe></body></html>"},
    {"app://elsewhere/child.html", "<!doctype html><script src='/child.js'></script>"},
    {"app://localhost/child.html", "<!doctype html><script src='/child.js'></script>"},
    // Reports to the parent what this frame can see of the bridge.
    {"app://elsewhere/child.js",
     "parent.postMessage({origin: location.origin, bridge: typeof window.__QUORVEL_BRIDGE__,"
     " handler: typeof (window.webkit && window.webkit.messageHandlers && "
     "window.webkit.messageHandlers.quorvelBridge)}, '*');"},
    {"app://localhost/child.js",
     "parent.postMessage({origin: location.origin, bridge: typeof window.__QUORVEL_BRIDGE__,"
     " handler: typeof (window.webkit && window.webkit.messageHandlers && "
     "window.webkit.messageHandlers.quorvelBridge)}, '*');"},
    {"app://elsewhere/index.html", "<!doctype html><title>elsewhere</title>"},
};

// Answers a request for the app scheme from kPages. The lookup is exact, so an address with a
// query, or one WebKit asks for on its own account, ends in the not-found error.
void serve(WebKitURISchemeRequest* request, gpointer) {
  auto page = kPages.find(webkit_uri_scheme_request_get_uri(request));
  if (page == kPages.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const bool script = page->first.ends_with(".js");
  // The stream owns a copy of the text and releases it with g_free. The request holds its own
  // reference to the stream, so ours is dropped below.
  GInputStream* body = g_memory_input_stream_new_from_data(g_strdup(page->second.c_str()),
                                                           static_cast<gssize>(page->second.size()), g_free);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(page->second.size()),
                                   script ? "text/javascript" : "text/html");
  g_object_unref(body);
}

// Runs the main loop until `done` or until the guard fires, which only stops a hang.
bool spin_until(const bool& done) {
  // Each iteration blocks until some source is ready; the guard timer makes sure that one
  // eventually is, even if nothing else happens.
  bool expired = false;
  guint guard = g_timeout_add_seconds(
      30,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done && !expired) g_main_context_iteration(nullptr, TRUE);
  // A guard that fired has already removed itself. One that has not must go now, or it would later
  // write to a local variable that no longer exists.
  if (!expired) g_source_remove(guard);
  // Reports the flag itself, so a condition met in the same iteration as the guard still counts as
  // success.
  return done;
}

// One web view and window shared by all tests of the suite. Each test therefore starts with load()
// to replace the page left by the one before. WebKit delivers its results through the main loop,
// so load(), run() and wait_for_record() all wait by turning that loop in spin_until() instead of
// sleeping.
class BridgeInView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    context_ = webkit_web_context_new_ephemeral();
    // Must come before the first load, or the view would not know the app scheme.
    webkit_web_context_register_uri_scheme(context_, "app", serve, nullptr, nullptr);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // The context and the content manager can only be given at construction, hence g_object_new
    // with properties.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", manager, nullptr));
    quorvel::platform::install_bridge(view_, manager, quorvel::platform::system_secret_store());
    // The view keeps its own reference to the manager.
    g_object_unref(manager);
    // New windows would appear through "create"; count every attempt.
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                       // Returning null refuses the window, so an attempt is counted without
                       // opening anything.
                       ++windows_requested_;
                       return nullptr;
                     }),
                     nullptr);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 390, 690);
    // The container takes over the new view's floating reference, so the view is not released
    // separately in the teardown.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }
  static void TearDownTestSuite() {
    gtk_widget_destroy(window_);
    g_object_unref(context_);
  }

  static void load(const char* uri) {
    bool finished = false;
    // Connected before the load starts, so its end cannot be missed. WebKit reports FINISHED after
    // a failed load as well, so this shows that loading ended, not that the page was found.
    gulong id = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(f) = true;
                                 }),
                                 &finished);
    webkit_web_view_load_uri(view_, uri);
    ASSERT_TRUE(spin_until(finished)) << "load of " << uri << " did not finish";
    g_signal_handler_disconnect(view_, id);
  }

  // Runs an async function body in the page's own world; returns its JSON result, or
  // {"error": message} when it throws.
  static json run(const std::string& body) {
    struct State {
      bool done = false;
      json result;
    } state;
    // The length of -1 means the text ends at its null character. WebKit waits for the promise of
    // the function body, so scripts may use await, and calls back once it has settled.
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* s = static_cast<State*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
          // No value means that the script threw or its promise was rejected; the error then
          // carries the message.
          if (!value) {
            s->result = {{"error", error->message}};
            g_error_free(error);
          } else {
            // undefined has no JSON form, so a body that returns nothing gives a JSON null.
            gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
            s->result = text ? json::parse(text) : json();
            g_free(text);
            g_object_unref(value);
          }
          s->done = true;
        },
        &state);
    EXPECT_TRUE(spin_until(state.done)) << "script did not settle: " << body;
    return state.result;
  }

  static std::string wait_for_record() {
    const std::string path = g_root + "/recorded";
    bool exists = false;
    // Looks for the file from a timer, because the main loop has to keep turning: the page's
    // request reaches the native side through it.
    guint poll = g_timeout_add(
        50,
        [](gpointer f) -> gboolean {
          *static_cast<bool*>(f) = g_file_test((g_root + "/recorded").c_str(), G_FILE_TEST_EXISTS);
          return G_SOURCE_CONTINUE;
        },
        &exists);
    spin_until(exists);
    // The timer repeats and points at a local variable, so it has to be removed before returning.
    g_source_remove(poll);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Removed so that the next wait sees a new record and not this one.
    g_unlink(path.c_str());
    return text.str();
  }

  static inline WebKitWebContext* context_ = nullptr;
  static inline WebKitWebView* view_ = nullptr;
  static inline GtkWidget* window_ = nullptr;
  // Counts "create" signals over the whole suite; a test that checks it sets it to zero first.
  static inline int windows_requested_ = 0;
};

// Calls one command through the page's bridge object and reports how its promise settled.
std::string call_js(const std::string& cmd, const json& args) {
  // Both values are dumped as JSON, which quotes and escapes them as script literals: command
  // "secret_get" with key "k" gives invoke("secret_get", {"key":"k"}). A rejection with something
  // other than an Error gets a prefix, so it cannot match an expected message.
  return "try { return {ok: await window.__QUORVEL_BRIDGE__.invoke(" + json(cmd).dump() + ", " + args.dump() +
         ")}; } catch (e) { return {error: e instanceof Error ? e.message : 'not an Error: ' + String(e)}; }";
}

TEST_F(BridgeInView, AppPageCallsEachCommand) {
  load("app://localhost/index.html");
  const std::string key = "quorvel-test.webview." + std::to_string(getpid());

  // The key is not stored yet, and an absent secret resolves to null instead of rejecting.
  EXPECT_EQ(run(call_js("secret_get", {{"key", key}})), json({{"ok", nullptr}}));
  EXPECT_EQ(run(call_js("secret_set", {{"key", key}, {"value", "令牌-✓ \"x\""}})), json({{"ok", nullptr}}));
  EXPECT_EQ(run(call_js("secret_get", {{"key", key}})), json({{"ok", "令牌-✓ \"x\""}}));
  EXPECT_EQ(run(call_js("secret_delete", {{"key", key}})), json({{"ok", nullptr}}));
  EXPECT_EQ(run(call_js("secret_delete", {{"key", key}})), json({{"ok", nullptr}}));
  EXPECT_EQ(run(call_js("secret_get", {{"key", key}})), json({{"ok", nullptr}}));

  EXPECT_EQ(run(call_js("plugin:opener|open_url", {{"url", "https://example.com/help?q=1#top"}})),
            json({{"ok", nullptr}}));
  // The recorded text shows that the query and the fragment survive the whole way from the page to
  // the handler.
  EXPECT_EQ(wait_for_record(), "https://example.com/help?q=1#top");

  EXPECT_EQ(run(call_js("plugin:opener|open_url", {{"url", "javascript:alert(1)"}})),
            json({{"error", "Not allowed to open url javascript:alert(1)"}}));
  // The address alone would be allowed; naming a program to open it with is what gets the call
  // refused.
  EXPECT_EQ(run(call_js("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "firefox"}})),
            json({{"error", "Not allowed to open url https://example.com/ with firefox"}}));
  EXPECT_EQ(run(call_js("plugin:opener|reveal_item_in_dir", json::object())),
            json({{"error", "Command plugin:opener|reveal_item_in_dir not found"}}));
  // An empty object lacks the key, while the bare string in the next call is not an object at all;
  // the two cases have different messages.
  EXPECT_EQ(run(call_js("secret_get", json::object())), json({{"error", "Missing argument key"}}));
  EXPECT_EQ(run("try { return {ok: await window.__QUORVEL_BRIDGE__.invoke('secret_get', 'key')}; }"
                " catch (e) { return {error: e.message}; }"),
            json({{"error", "Invalid arguments: expected a JSON object"}}));
  // The 70000 characters make the message exceed the bridge's limit. The page must get a rejection
  // for it, not a promise that stays pending.
  EXPECT_EQ(run("try { return {ok: await window.__QUORVEL_BRIDGE__.invoke('secret_get', {key: 'x'.repeat(70000)})}; }"
                " catch (e) { return {error: e.message}; }"),
            json({{"error", "Bridge message too large"}}));

  // The native handler lives only in the private world; the page cannot post to it directly,
  // and cannot replace the bridge object.
  EXPECT_EQ(run("return typeof (window.webkit && window.webkit.messageHandlers &&"
                " window.webkit.messageHandlers.quorvelBridge);"),
            "undefined");
  // The assignment has to be ignored silently. If it threw, run() would return an error object
  // instead of the string.
  EXPECT_EQ(run("window.__QUORVEL_BRIDGE__ = null; return typeof window.__QUORVEL_BRIDGE__.invoke;"), "function");
}

TEST_F(BridgeInView, BlankAnchorOpensTheDefaultHandlerAndNoWindow) {
  load("app://localhost/index.html");
  // The counter is shared by the suite, so it starts from zero here.
  windows_requested_ = 0;
  run("document.getElementById('blank').click();");
  EXPECT_EQ(wait_for_record(), "https://example.com/register?from=app");
  // A refused address is swallowed: the click is still taken from the web view.
  run("document.getElementById('file').click();");
  // Covers both clicks: neither the opened address nor the refused one may ask for a window.
  EXPECT_EQ(windows_requested_, 0);
  // The view must not have followed either link itself.
  EXPECT_STREQ(webkit_web_view_get_uri(view_), "app://localhost/index.html");
}

TEST_F(BridgeInView, FramesOfOtherOriginsGetNoBridge) {
  load("app://localhost/frame.html");
  // The frames may report while the page is still loading, before this listener exists. Setting
  // each src to itself loads them again, so they report anew. Reports are keyed by origin, so two
  // messages from the same frame count once and the wait ends when both origins have answered.
  json seen =
      run("const reports = {};"
          "await new Promise((done) => {"
          "  addEventListener('message', (e) => { reports[e.data.origin] = e.data; if (Object.keys(reports).length === "
          "2) done(); });"
          "  for (const f of document.querySelectorAll('iframe')) f.src = f.src;"
          "});"
          "return reports;");
  // The foreign frame sees neither the bridge object nor the native handler, although its parent
  // is an app page.
  EXPECT_EQ(seen["app://elsewhere"],
            json({{"origin", "app://elsewhere"}, {"bridge", "undefined"}, {"handler", "undefined"}}));
  // A frame of the app origin does get the bridge object, but like the main page it cannot see the
  // native handler.
  EXPECT_EQ(seen["app://localhost"],
            json({{"origin", "app://localhost"}, {"bridge", "object"}, {"handler", "undefined"}}));
}

TEST_F(BridgeInView, DocumentOfAnotherOriginGetsNoBridge) {
  // The scheme is the same as the app's and only the host differs, so a check of the scheme alone
  // would fail this test.
  load("app://elsewhere/index.html");
  EXPECT_EQ(run("return typeof window.__QUORVEL_BRIDGE__;"), "undefined");
  // Even the event channel leads nowhere: nobody answers an introduction.
  EXPECT_EQ(
      run("let acked = false;"
          "document.addEventListener('quorvel-bridge-ack-00000000000000000000000000000000', () => { acked = true; });"
          "document.dispatchEvent(new CustomEvent('quorvel-bridge-hello', {detail: "
          "'00000000000000000000000000000000'}));"
          "return acked;"),
      false);
}

TEST_F(BridgeInView, LateIntroductionsOnAnAppPageAreIgnored) {
  // dispatchEvent runs its listeners before it returns, so an answer sent from a hello listener
  // would already have set acked when the script returns it.
  load("app://localhost/index.html");
  // The relay pairs once, at document start; a later script cannot open a second channel.
  EXPECT_EQ(
      run("let acked = false;"
          "document.addEventListener('quorvel-bridge-ack-11111111111111111111111111111111', () => { acked = true; });"
          "document.dispatchEvent(new CustomEvent('quorvel-bridge-hello', {detail: "
          "'11111111111111111111111111111111'}));"
          "return acked;"),
      false);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char tmpl[] = "/tmp/quorvel-webview.XXXXXX";
  // g_mkdtemp fills in the XXXXXX in place, so it needs a writable array.
  g_root = g_mkdtemp(tmpl);
  g_mkdir_with_parents((g_root + "/config").c_str(), 0700);
  g_mkdir_with_parents((g_root + "/data/applications").c_str(), 0700);
  auto write = [](const std::string& path, const std::string& text, int mode) {
    std::ofstream(path, std::ios::binary) << text;
    g_chmod(path.c_str(), mode);
  };
  // Written under a temporary name and then renamed, so the polling timer cannot find a
  // half-written record.
  write(g_root + "/record.sh",
        "#!/bin/sh\nprintf '%s' \"$1\" > \"" + g_root + "/recorded.tmp\" && mv \"" + g_root + "/recorded.tmp\" \"" +
            g_root + "/recorded\"\n",
        0755);
  // %u hands the script one address as its first argument.
  write(g_root + "/data/applications/quorvel-test-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" + g_root +
            "/record.sh %u\nMimeType=x-scheme-handler/https;\n",
        0644);
  write(g_root + "/config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/https=quorvel-test-browser.desktop\n", 0644);
  // These are set before gtk_init and the first handler lookup, because GLib remembers the
  // directories once it has read them. XDG_DATA_DIRS stays as it is, so installed desktop files
  // remain visible, and the default named in our mimeapps.list is what selects the recording
  // script.
  g_setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), TRUE);
  g_setenv("XDG_CONFIG_DIRS", (g_root + "/config").c_str(), TRUE);
  // Keeps desktop-specific mimeapps lists from taking precedence over ours.
  g_unsetenv("XDG_CURRENT_DESKTOP");
  gtk_init(&argc, &argv);
  int status = RUN_ALL_TESTS();
  // The path becomes part of a command line that GLib splits by shell quoting rules, so it is
  // quoted first.
  g_autofree gchar* quoted = g_shell_quote(g_root.c_str());
  g_spawn_command_line_sync(("rm -rf " + std::string(quoted)).c_str(), nullptr, nullptr, nullptr, nullptr);
  return status;
}
