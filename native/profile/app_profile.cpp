/*
 * Holds the program's fixed settings as one compile-time record and hands them out by reference.
 * The record leaves the app origin empty, because kAppOrigin is merely declared in the header and
 * its value cannot enter a constant expression; app_profile() copies the record and fills that
 * field in.
 */
#include "app_profile.hpp"

namespace quorvel {

namespace {

constexpr std::string_view kMainWindow = "main";

constexpr AppProfile kProfile{
    .identifier = "com.quorvelx.app",
    .product_name = "翎骁加速器",
    .window =
        {
            .label = kMainWindow,
            .title = "翎骁加速器",
            .inner_width = 390,
            .inner_height = 690,
            .centred = true,
            .resizable = false,
            .decorations = true,
        },
    // Our bridge makes no requests of its own, so no bridge origin in connect-src.
    .csp =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data:; connect-src 'self' http://127.0.0.1:3001 ipc: https:",
    .dev_url = "http://127.0.0.1:5173/",
    .capability =
        {
            .window_labels = {kMainWindow},
            .app_origin = {},  // the backend's, filled in below
            .commands = bridge::kCommands,
            .url_allow = {"mailto:*", "tel:*", "http://*", "https://*"},
        },
};

}  // namespace

const AppProfile& app_profile() {
  // Built once, on the first call, even if several threads arrive together. A call during static
  // initialisation would keep kAppOrigin as it stood then.
  static const AppProfile profile = [] {
    AppProfile p = kProfile;
    p.capability.app_origin = kAppOrigin;
    return p;
  }();
  return profile;
}

}  // namespace quorvel
