#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

#include "bridge/secret_store.hpp"
#include "close_gate.hpp"

namespace quorvel::platform {

// Wires the bridge into a freshly created view: page-side bridge object and link interceptor as
// document-start user scripts for the app origin, and the native message handler behind them.
// Called once per view, before its first load; the secret commands use `store` (which must outlive
// the process's last bridge call).
void install_bridge(WebKitWebView* view, WebKitUserContentManager* content_manager, bridge::SecretStore& store);

// A user style sheet for the app origin's documents (the ones the bridge scripts reach), in force
// from their first style resolution.
void add_app_style_sheet(WebKitUserContentManager* content_manager, const std::string& css);

// The user's Secret Service, as the bridge uses it unless told otherwise.
bridge::SecretStore& system_secret_store();

// Calls the page has made and not yet had answered (main thread).
std::size_t bridge_calls_in_flight();

// At the end of the program: stops the bridge's worker once the commands already made have run,
// up to kCommandDrainBound. False when one was still running then: the process must end without
// static destructors.
bool finish_bridge_calls();

// What a close of the window waits for: the page's session hold and the store's writes.
CloseGate& close_gate();

}  // namespace quorvel::platform
