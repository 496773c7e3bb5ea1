#pragma once

#include <array>
#include <string_view>

#include "../bridge/capability.hpp"

namespace quorvel {

// The one window of the program: only what the platform layers act on. It loads the origin root,
// can be minimised and closed, and is never maximised (the Windows window style says so itself).
struct WindowEntry {
  std::string_view label;
  std::string_view title;
  int inner_width;
  int inner_height;
  bool centred;
  bool resizable;
  bool decorations;
};

struct AppProfile {
  std::string_view identifier;
  std::string_view product_name;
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
