// The program on Linux: context thread, single-instance guard, GTK loop with the one window.
#include "app_linux.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bridge_linux.hpp"
#include "second_launch.hpp"
#include "shell_linux.hpp"
#include "single_instance.hpp"
#include "start.hpp"

namespace {

using namespace quorvel;

class GtkWindowControl : public WindowControl {
 public:
  bool has_window(std::string_view label) override {
    return label == app_profile().window.label && platform::main_window();
  }
  void unminimise() override {
    if (auto* w = platform::main_window()) gtk_window_deiconify(w);
  }
  void show() override {
    if (auto* w = platform::main_window()) gtk_widget_show(GTK_WIDGET(w));
  }
  void focus() override {
    auto* w = platform::main_window();
    if (!w) return;
    guint32 time = GDK_CURRENT_TIME;
    // A real server timestamp lets the window manager accept the activation.
    if (auto* gw = gtk_widget_get_window(GTK_WIDGET(w)); gw && GDK_IS_X11_WINDOW(gw))
      time = gdk_x11_get_server_time(gw);
    gtk_window_present_with_time(w, time);
  }
};

// A desktop start shows nobody standard error: when the display can be had, the cause of a failed
// start is also shown in a dialog titled with the product name, and the program ends once it is
// dismissed.
[[noreturn]] void fatal_shown(const AppContext& context, const std::string& message) {
  if (gtk_init_check(nullptr, nullptr)) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message.c_str());
    const std::string title(context.profile->product_name);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  fatal(message);
}

LaunchRecord this_launch(int argc, char** argv) {
  LaunchRecord r;
  if (std::unique_ptr<char, decltype(&std::free)> cwd{getcwd(nullptr, 0), &std::free}) r.working_directory = cwd.get();
  for (int i = 0; i < argc; ++i) r.arguments.emplace_back(argv[i]);
  return r;
}

}  // namespace

namespace quorvel::platform {

int run_app(int argc, char** argv, ShellObserver& observer) {
  // Arguments are only forwarded to a running instance; they configure nothing.
  const AppContext context = build_context(compiled_in_context);

  static InstanceClaim instance = claim_single_instance(context.profile->identifier, this_launch(argc, argv));
  if (instance.second) return 0;
  // A guard that cannot be set up (a runtime folder that is not the user's own, say) ends the
  // start; the user is told why.
  if (!instance.first) fatal_shown(context, "error while building the application: " + instance.error);

  // The window's application id and class are the identifier its desktop entry is named after, so
  // that desktops group the window with its launcher and show its icon.
  const std::string app_id(context.profile->identifier);
  g_set_prgname(app_id.c_str());
  // No argv for GTK: the program takes no command-line options.
  if (!gtk_init_check(nullptr, nullptr)) fatal("error while building the application: cannot open the display");
  // After the init, which would otherwise capitalise the class.
  gdk_set_program_class(app_id.c_str());

  static GtkWindowControl control;
  const std::string not_listening = instance.first->listen([&observer](const LaunchRecord& record) {
    // A window hidden by a close that still waits comes back instead of going.
    platform::cancel_close();
    second_launch_handler(control, record);
    observer.second_launch();
    return true;
  });
  if (!not_listening.empty()) fatal("error while building the application: " + not_listening);

  // The window is made once the loop runs, as the loop's ready step.
  struct Ready {
    const AppContext& context;
    ShellObserver& observer;
  } ready{context, observer};
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer data) -> gboolean {
        const auto& r = *static_cast<Ready*>(data);
        std::string err;
        if (!platform::create_main_window(r.context, r.observer, err)) fatal("Failed to setup app: " + err);
        return G_SOURCE_REMOVE;
      },
      &ready, nullptr);
  gtk_main();
  // A store call that outlived the close's bound (a keyring prompt nobody answered) must not meet the
  // static destructors of the store.
  if (!platform::finish_bridge_calls()) {
    std::fflush(stdout);
    _exit(0);
  }
  return 0;
}

}  // namespace quorvel::platform
