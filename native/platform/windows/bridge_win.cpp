/*
 * Splits raw "document:id:message" text into a BridgeCall, and turns an Answer into JSON that
 * repeats the document and id so the reply can be matched to its call.
 */
#include "bridge_win.hpp"

#include <nlohmann/json.hpp>

#include "win_text.hpp"

namespace quorvel::platform {

std::optional<BridgeCall> parse_bridge_call(std::wstring_view raw) {
  BridgeCall out;
  const std::size_t first = raw.find(L':');
  if (first == std::wstring_view::npos || first == 0 || first > 64) return std::nullopt;
  const std::wstring_view document = raw.substr(0, first);
  for (wchar_t c : document)
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))) return std::nullopt;
  const std::size_t second = raw.find(L':', first + 1);
  // Fifteen digits at most keep the id below 2^53: the sum cannot overflow, and a JavaScript
  // number holds it exactly.
  if (second == std::wstring_view::npos || second == first + 1 || second - first - 1 > 15) return std::nullopt;
  for (wchar_t c : raw.substr(first + 1, second - first - 1)) {
    if (c < L'0' || c > L'9') return std::nullopt;
    out.id = out.id * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  out.document = document;
  // Later colons belong to the message: "a1:42:x:y" gives "x:y". The cut falls one unit past the
  // limit, so an overlong text is not converted whole.
  out.message = to_utf8(raw.substr(second + 1, bridge::kMaxMessageBytes + 1));
  return out;
}

std::wstring bridge_reply(std::wstring_view document, std::uint64_t id, const bridge::Answer& answer) {
  nlohmann::json out = {{"doc", to_utf8(document)}, {"id", id}, {"ok", answer.ok()}};
  if (answer) {
    nlohmann::json result = nlohmann::json::parse(answer.value(), nullptr, false);
    // Text that does not parse as JSON is sent as null, with "ok" still true.
    out["result"] = result.is_discarded() ? nlohmann::json() : result;
  } else {
    out["error"] = answer.error().message;
  }
  // Invalid UTF-8 becomes U+FFFD here; the default handler would throw.
  return to_wide(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quorvel::platform
