#include "app_profile.hpp"

namespace quorvel {

namespace {

constexpr std::string_view kMainWindow = "main";

constexpr AppProfile kProfile{
    .identifier = "com.quorvelx.app",
    .product_name = "翎骁加速器",
    .version = "0.1.1",
    .package_description = "翎骁加速器客户端",
    .internal_name = "quorvel",
    .window =
        {
            .label = kMainWindow,
            .address = "index.html",
            .title = "翎骁加速器",
            .inner_width = 390,
            .inner_height = 690,
            .centred = true,
            .resizable = false,
            .maximisable = false,
            .minimisable = true,
            .closable = true,
            .decorations = true,
            .visible = true,
            .focused = true,
            .private_browsing = false,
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
  static const AppProfile profile = [] {
    AppProfile p = kProfile;
    p.capability.app_origin = kAppOrigin;
    return p;
  }();
  return profile;
}

}  // namespace quorvel
