#pragma once

#include <array>
#include <string_view>

#include "../bridge/commands.hpp"

namespace quorvel {

// The one window of the program. Values that the shell would default are spelled out only where
// the platform layer has to act on them.
struct WindowEntry {
  std::string_view label;
  std::string_view address;  // app-relative; loaded as the origin root
  std::string_view title;
  int inner_width;
  int inner_height;
  bool centred;
  bool resizable;
  bool maximisable;
  bool minimisable;
  bool closable;
  bool decorations;
  bool visible;
  bool focused;
  bool private_browsing;
};

// Permission record the bridge enforces: which windows and origins may call which commands,
// and which URLs the opener may hand to the system.
struct BridgeCapability {
  std::array<std::string_view, 1> window_labels;
  std::string_view app_origin;  // exact origin, no trailing "/"
  decltype(bridge::kCommands) commands;
  std::array<std::string_view, 4> url_allow;  // glob patterns, "*" matches any run of characters
};

struct AppProfile {
  std::string_view identifier;
  std::string_view product_name;
  std::string_view version;
  std::string_view package_description;
  std::string_view internal_name;
  WindowEntry window;
  std::string_view csp;      // as configured; the origin adds the script hash for HTML
  std::string_view dev_url;  // only development builds load from here
  BridgeCapability capability;
};

// Origin that serves the embedded interface inside the web view, exact and without a trailing
// "/". Each backend defines it: the web views route different schemes and hosts to the program.
extern const std::string_view kAppOrigin;

// The compiled-in profile; its bridge capability names the backend's kAppOrigin.
const AppProfile& app_profile();

}  // namespace quorvel
