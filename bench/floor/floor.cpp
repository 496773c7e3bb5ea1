// The least our shell could do: the client's window (same size, title and font needs) and
// persistent web-site data setup, one trivial page from a custom scheme. Prints the wall-clock
// time of load-finished (microseconds since the epoch) so the benchmark can compare start-up.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr char kIdentifier[] = "com.quorvelx.floor";
constexpr char kTitle[] = "翎骁加速器";
// The product name is the least any page of ours shows; it pulls in the same CJK font.
constexpr char kPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>翎骁加速器</title></head>"
    "<body><div id=\"root\">翎骁加速器</div></body></html>";
// With --tick: one text change a second, the least a screen with a running clock repaints.
constexpr char kTickPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>翎骁加速器</title></head>"
    "<body><div id=\"root\">翎骁加速器</div><div id=\"t\">0</div>"
    "<script>let n=0;setInterval(()=>{document.getElementById('t').textContent=String(++n)},1000)</script>"
    "</body></html>";
bool g_tick = false;

std::string dir_from(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v == '/' ? std::string(v) : fallback) + "/" + kIdentifier;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view page = g_tick ? std::string_view(kTickPage) : std::string_view(kPage);
  GInputStream* body = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(body);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("FLOOR-LOADED %lld\n", static_cast<long long>(g_get_real_time()));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  g_tick = argc > 1 && std::string_view(argv[1]) == "--tick";
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  const char* h = std::getenv("HOME");
  const std::string home = h && *h == '/' ? h : "/tmp";
  const std::string data_dir = dir_from("XDG_DATA_HOME", home + "/.local/share");
  const std::string cache_dir = dir_from("XDG_CACHE_HOME", home + "/.cache");

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);

  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 390, 690);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_uri(view, "app://localhost/");
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
