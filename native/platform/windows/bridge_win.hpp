#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"

namespace quorvel::platform {

// The bridge's transport on WebView2. The page's bridge object sends "<document>:<id>:<message>":
// the page names its document with a random tag of its own and numbers its calls, and the reply
// carries both back, so that even a message the dispatcher cannot read gets its answer. The
// message itself is what the dispatcher takes on every backend: {"cmd": name, "args": {...}}.
struct BridgeCall {
  std::wstring document;  // letters and digits, at most 64
  std::uint64_t id = 0;
  // Counted in UTF-16 units, anything longer than the dispatcher's limit is over its byte limit
  // too: only enough of it to show that is kept.
  std::string message;
};

// Nothing when the envelope is malformed: without a tag and an id there is nobody to answer.
std::optional<BridgeCall> parse_bridge_call(std::wstring_view raw);

// The reply as the page's bridge object reads it: {"doc", "id", "ok", "result" | "error"}.
std::wstring bridge_reply(std::wstring_view document, std::uint64_t id, const bridge::Answer& answer);

}  // namespace quorvel::platform
