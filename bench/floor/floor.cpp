// The least our shell could do: the client's window and persistent web-site data setup, one
// trivial page from a custom scheme. Prints the wall-clock time of load-finished (microseconds
// since the epoch) so the benchmark can compare it with the client's start-up.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char kIdentifier[] = "com.quorvelx.floor";
constexpr char kPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>floor</title></head>"
    "<body><div id=\"root\">floor</div></body></html>";

std::string dir_from(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v == '/' ? std::string(v) : fallback) + "/" + kIdentifier;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, body, sizeof kPage - 1, "text/html");
  g_object_unref(body);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("FLOOR-LOADED %lld\n", static_cast<long long>(g_get_real_time()));
  std::fflush(stdout);
}

}  // namespace

int main() {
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
  gtk_window_set_title(GTK_WINDOW(window), "floor");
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
