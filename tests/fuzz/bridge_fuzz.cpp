// The bridge's message parsing, argument checks and permission check, with the shared store and
// opener doubles recording what reached them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/test_doubles.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::bridge;

using doubles::MemoryStore;
using doubles::RecordingHold;
using doubles::RecordingOpener;

// The first input byte picks a row of the table below by index, so adding or reordering rows
// changes which caller an already saved input stands for.
struct CallerCase {
  Caller caller;
  bool permitted;
};

// Who may call: the window "main" showing a document of the app origin, and nobody else.
const CallerCase kCallers[] = {
    {{"main", "app://localhost/"}, true},
    {{"main", "app://localhost/index.html?x=1#y"}, true},
    {{"main", "app://localhost"}, true},
    {{"main", "APP://LocalHost/"}, true},
    {{"main", "https://evil.example/"}, false},
    {{"main", "app://localhost.evil/"}, false},
    {{"main", "app://localhost@evil/"}, false},
    {{"main", "app://user@localhost/"}, false},
    {{"main", "app://evil/app://localhost/"}, false},
    {{"main", "app://localhost:8080/"}, false},
    {{"main", "about:blank"}, false},
    {{"main", "data:text/html,app://localhost/"}, false},
    {{"main", ""}, false},
    {{"other", "app://localhost/"}, false},
    {{"Main", "app://localhost/"}, false},
    {{"", "app://localhost/"}, false},
};

// substr clamps the length, so a text shorter than the prefix compares unequal: "tel" does not
// start with "tel:".
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Holds what must outlive run(), whose store and opener are gone once it returns.
struct Outcome {
  Result<std::string> reply;
  int store_calls;
  std::vector<std::string> opened;
};

// Store, opener, hold and dispatcher are new on each call, so the counts belong to one message and
// a replay for another caller starts from the same state.
Outcome run(const Caller& caller, std::string_view message, bool broken) {
  MemoryStore store;
  if (broken) store.failure = "store unreachable";
  // The refusal check in the entry point searches for these same bytes; change both together.
  store.entries["accel.desktop.refreshToken"] = "rt-\xE7\xBF\x8E-stored";
  RecordingOpener opener;
  RecordingHold hold;
  Dispatcher dispatcher(app_profile().capability, store, opener, hold);
  Result<std::string> reply = dispatcher.handle_message(caller, message);
  return {std::move(reply), store.calls, std::move(opener.opened)};
}

void check_refused(const Outcome& o) {
  FUZZ_CHECK(!o.reply.ok());
  FUZZ_CHECK(o.store_calls == 0);
  FUZZ_CHECK(o.opened.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a selector byte there is no caller to pick, and size - 1 below would wrap round.
  if (size == 0) return 0;
  // The low seven bits choose the caller and the top bit the failing store: 0x92 gives 18 % 16 =
  // row 2, with the store broken.
  const CallerCase& who = kCallers[(data[0] & 0x7F) % std::size(kCallers)];
  const bool broken = (data[0] & 0x80) != 0;
  std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);

  Outcome o = run(who.caller, message, broken);

  // Nothing is asserted the other way round: a permitted caller may still be refused, since the
  // message itself can be malformed.
  if (!who.permitted) check_refused(o);
  // Messages that never reach the store are exempt, as its failure cannot affect them.
  if (broken && o.store_calls > 0) FUZZ_CHECK(!o.reply.ok() && o.reply.error().message == "store unreachable");
  FUZZ_CHECK(o.opened.size() <= 1);
  for (const auto& url : o.opened)
    FUZZ_CHECK(starts_with(url, "mailto:") || starts_with(url, "tel:") || starts_with(url, "http://") ||
               starts_with(url, "https://"));

  if (o.reply.ok()) {
    // Success means exactly one effect, a store call or an opened address, never both or neither.
    FUZZ_CHECK(o.store_calls + o.opened.size() == 1);
    // With exceptions off, bad JSON comes back as a discarded value, which the next check reports.
    auto result = nlohmann::json::parse(o.reply.value(), nullptr, false);
    FUZZ_CHECK(!result.is_discarded());
    FUZZ_CHECK(result.is_null() || result.is_string());
  } else {
    FUZZ_CHECK(!o.reply.error().message.empty());
    // A refusal never echoes the stored secret (unless the caller sent that text itself).
    if (message.find("rt-\xE7\xBF\x8E-stored") == std::string_view::npos)
      FUZZ_CHECK(o.reply.error().message.find("rt-\xE7\xBF\x8E-stored") == std::string::npos);
  }

  // A message that got through to the store or the opener must get through for nobody else.
  if (who.permitted && (o.store_calls > 0 || !o.opened.empty()))
    for (const auto& other : kCallers)
      if (!other.permitted) check_refused(run(other.caller, message, broken));
  return 0;
}
