#include "shell_linux.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "bridge_linux.hpp"
#include "glib_owners.hpp"
#include "origin_handler.hpp"
#include "preferred_languages.hpp"
#include "system_font.hpp"

extern "C" {
extern const unsigned char quorvel_window_icon_png[];
extern const unsigned long quorvel_window_icon_png_size;
}

namespace quorvel::platform {

namespace {

GtkWindow* g_main_window = nullptr;

// Told what happens; the shipped program's does nothing. Set once the window is made.
ShellObserver* g_observer = nullptr;

ShellObserver& observer() {
  static ShellObserver nobody;
  return g_observer ? *g_observer : nobody;
}

#if QUORVEL_DEV_SERVER
constexpr bool kDevServer = true;
#else
constexpr bool kDevServer = false;
#endif

// GLib takes XDG_DATA_HOME and XDG_CACHE_HOME as they are, but the XDG rule ignores a relative one:
// a folder relative to wherever the program was started would lose the user's data. A home that is
// not absolute either (HOME set to nonsense) gives /tmp as the base.
std::string user_dir(const char* from_glib, const char* under_home) {
  if (g_path_is_absolute(from_glib)) return from_glib;
  const char* home = g_get_home_dir();
  return std::string(home && g_path_is_absolute(home) ? home : "/tmp") + under_home;
}

// Our own origin (and, in a development build, the dev server) may be navigated to; nothing else.
bool allowed_document(std::string_view uri, const AppContext& ctx) {
  if (uri == kAppOrigin || uri.starts_with(std::string(kAppOrigin) + "/")) return true;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  if (kDevServer && uri.starts_with(ctx.profile->dev_url)) return true;
  return false;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& ctx = *static_cast<const AppContext*>(data);
  OriginResponse r = answer_request(webkit_uri_scheme_request_get_uri(request), *ctx.assets, *ctx.hashes, *ctx.profile);
  auto size = static_cast<gint64>(r.body.size());
  GBytesPtr bytes(g_bytes_new(r.body.data(), r.body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
  // The header list must carry Content-Type itself; it replaces the separately set type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) {
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& ctx = *static_cast<const AppContext*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second windows; outside links reach the browser through the bridge's link interceptor.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && allowed_document(uri, ctx)) return FALSE;
  observer().navigation_refused(uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  observer().load_failed(uri ? uri : "", error ? error->message : "");
  return FALSE;
}

// The page is an application, not a document: no navigation, download or inspection from the menu.
// Editable fields keep their editing actions, and selected text can be copied.
bool offered(WebKitContextMenuAction action, WebKitHitTestResult* hit) {
  if (webkit_hit_test_result_context_is_editable(hit))
    return action == WEBKIT_CONTEXT_MENU_ACTION_CUT || action == WEBKIT_CONTEXT_MENU_ACTION_COPY ||
           action == WEBKIT_CONTEXT_MENU_ACTION_PASTE || action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
  return webkit_hit_test_result_context_is_selection(hit) && action == WEBKIT_CONTEXT_MENU_ACTION_COPY;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  const GListPtr items(g_list_copy(webkit_context_menu_get_items(menu)));
  for (GList* l = items.get(); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item) || !offered(webkit_context_menu_item_get_stock_action(item), hit))
      webkit_context_menu_remove(menu, item);
  }
  observer().context_menu_shown(menu);
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

// Nothing the page links to is saved into the user's folders.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  observer().download_refused(download);
  webkit_download_cancel(download);
}

// The close's poll of the gate; 0 while no close waits.
guint g_close_poll = 0;

CloseGate::Clock::time_point now() { return CloseGate::Clock::now(); }

// Closing hides the window at once; the process ends once the close gate allows it: no renewal of
// the session on the network and no store write under way, or their bounds have passed.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  if (g_close_poll) return TRUE;
  const auto closed_at = now();
  close_gate().close_requested(closed_at);
  gtk_widget_hide(window);
  observer().closing();
  // Calls the gate does not count (a write still queued behind another call) get the hold's bound.
  static CloseGate::Clock::time_point started;
  started = closed_at;
  g_close_poll = g_timeout_add(
      20,
      [](gpointer) -> gboolean {
        const auto t = now();
        const bool calls_done = bridge_calls_in_flight() == 0 || t - started >= CloseGate::kHoldBound;
        if (!close_gate().may_end(t) || !calls_done) return G_SOURCE_CONTINUE;
        g_close_poll = 0;
        if (g_main_window) gtk_widget_destroy(GTK_WIDGET(g_main_window));
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // A new document (a reload too): the hold of the one it replaces goes with it.
  if (event == WEBKIT_LOAD_COMMITTED) close_gate().document_changed();
  observer().load_changed(view, event);
}

void set_icon(GtkWindow* window) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  bool ok = gdk_pixbuf_loader_write(loader.get(), quorvel_window_icon_png, quorvel_window_icon_png_size, nullptr);
  ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
  if (ok) gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// The work area of the monitor the window opens on: GTK centres a new window on the pointer's
// monitor. Application pixels, so GDK_SCALE is already divided out.
std::optional<GdkRectangle> opening_work_area(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  if (work.height <= 0) return std::nullopt;
  return work;
}

// Once the window manager has framed the window, the title bar counts too: a frame taller than
// the work area loses the difference from the page (never grows it back).
gboolean on_frame_known(GtkWidget* window, GdkEvent*, gpointer) {
  GdkWindow* gw = gtk_widget_get_window(window);
  auto work = opening_work_area(window);
  if (!gw || !work) return FALSE;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gw, &frame);
  const int inner = gdk_window_get_height(gw);
  const int over = frame.height - work->height;
  if (over > 0 && frame.height > inner && inner - over > 0) {
    gtk_window_set_default_size(GTK_WINDOW(window), gdk_window_get_width(gw), inner - over);
    gtk_window_resize(GTK_WINDOW(window), gdk_window_get_width(gw), inner - over);
    gtk_window_move(GTK_WINDOW(window), frame.x, work->y);
  }
  return FALSE;
}

std::string first_address(const AppContext& ctx) {
  if (auto chosen = observer().first_address()) return *chosen;
  return kDevServer ? std::string(ctx.profile->dev_url) : std::string(kAppOrigin) + "/";
}

}  // namespace

GtkWindow* main_window() { return g_main_window; }

bool cancel_close() {
  if (!g_close_poll) return false;
  g_source_remove(g_close_poll);
  g_close_poll = 0;
  close_gate().close_cancelled();
  observer().close_cancelled();
  return true;
}

bool create_main_window(const AppContext& ctx, ShellObserver& watcher, std::string& error) {
  g_observer = &watcher;
  observer().window_starting();
  const auto& entry = ctx.profile->window;
  const std::string id(ctx.profile->identifier);
  // A persistent data manager keeps local storage across runs.
  const std::string data_dir = user_dir(g_get_user_data_dir(), "/.local/share") + "/" + id;
  const std::string cache_dir = user_dir(g_get_user_cache_dir(), "/.cache") + "/" + id;
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  GObjectPtr<WebKitWebContext> web_context(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!web_context) {
    error = "cannot create the web context";
    return false;
  }
  g_signal_connect(web_context.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
  webkit_web_context_register_uri_scheme(web_context.get(), "app", on_app_request, const_cast<AppContext*>(&ctx),
                                         nullptr);

  auto languages = preferred_languages([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
  if (!languages.empty()) {
    std::vector<const gchar*> list;
    list.reserve(languages.size() + 1);
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web_context.get(), list.data());
  }

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                            "user-content-manager", content.get(), nullptr));
  if (!view) {
    error = "cannot create the web view";
    return false;
  }
  // A fixed 390 x 690 page of flat widgets gains nothing from GPU compositing, and without a GPU
  // (software GL) the compositor costs more per frame than painting the page directly.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<AppContext*>(&ctx));
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  install_bridge(view, content.get(), observer().secret_store(system_secret_store()));
  // The page's text in the family its `system-ui` stands for here, named directly (see
  // system_font.hpp): GTK has read the setting already, the web process would look it up again.
  if (const std::string sheet = desktop_font_style_sheet(); !sheet.empty()) add_app_style_sheet(content.get(), sheet);
  // The web process takes far longer to come up than the window does: it is started first, and the
  // window (icon, work area, frame) is made while it starts.
  webkit_web_view_load_uri(view, first_address(ctx).c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(entry.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  // The fixed size, shortened to fit the work area (width kept): the page has a layout for short
  // windows, while a window taller than the screen would hide the tab dock below its edge.
  int inner_height = entry.inner_height;
  if (auto work = opening_work_area(window)) inner_height = std::min(inner_height, work->height);
  gtk_window_set_default_size(GTK_WINDOW(window), entry.inner_width, inner_height);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_frame_known), nullptr);
  gtk_window_set_resizable(GTK_WINDOW(window), entry.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), entry.decorations);
  if (entry.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  set_icon(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     g_main_window = nullptr;
                     gtk_main_quit();
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     observer().window_mapped(GTK_WINDOW(w));
                     return FALSE;
                   }),
                   nullptr);
  g_main_window = GTK_WINDOW(window);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return true;
}

}  // namespace quorvel::platform
