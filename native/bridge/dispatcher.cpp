/*
 * Takes a JSON message from the page and answers with JSON text or an error. The message is
 * bounded and parsed, its command is looked up in a fixed table, the caller is checked against the
 * capability, and only then does the handler run. Handlers check their arguments before they touch
 * the store, the opener or the close hold. Rejections travel back as values, and the first failed
 * check ends the call.
 */
#include "dispatcher.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "url_scope.hpp"

namespace quorvel::bridge {

namespace {

using nlohmann::json;

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, pass
// through.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// The parser recurses on nesting; bound it before parsing so hostile input cannot exhaust the stack.
bool nesting_within(std::string_view text, int limit) {
  // Counts open brackets outside strings. With a limit of 2, "[[[" fails at the third bracket,
  // while "[\"[[[\"]" passes with a depth of 1. Bad syntax is left to the parser.
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

Error reject(std::string message) { return Error{std::move(message)}; }

// A required text argument, or the rejection naming it.
Result<std::string> text_arg(const json& args, const char* name) {
  auto it = args.find(name);
  // An explicit null counts as missing, not as a wrong type.
  if (it == args.end() || it->is_null()) return reject(std::string("Missing argument ") + name);
  if (!it->is_string()) return reject(std::string("Invalid argument ") + name + ": expected a string");
  return it->get<std::string>();
}

// The text arguments of a store command, all required. Stores take C strings, so an embedded NUL
// would silently cut the text short: refused once every argument is there.
template <std::size_t N>
Result<std::array<std::string, N>> store_args(const json& args, const char* const (&names)[N]) {
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    Result<std::string> arg = text_arg(args, names[i]);
    if (!arg) return arg.error();
    out[i] = std::move(arg).value();
  }
  // This is a second pass, so a missing "value" is reported before a NUL in "key".
  for (std::size_t i = 0; i < N; ++i)
    if (out[i].find('\0') != std::string::npos)
      return reject(std::string("Invalid argument ") + names[i] + ": contains a NUL character");
  return out;
}

// A store's outcome as the page receives it: the text read (or null), or the store's own error.
Answer store_answer(const Result<std::optional<std::string>>& r) {
  if (!r) return r.error();
  const std::optional<std::string>& value = r.value();
  // By default dump throws on text that is not UTF-8; the replace handler writes U+FFFD instead.
  // An empty stored text answers as "" in quotes, which the page can tell from null.
  return value ? json(*value).dump(-1, ' ', false, json::error_handler_t::replace) : std::string("null");
}
Answer store_answer(const Result<void>& r) {
  if (!r) return r.error();
  return std::string("null");
}

// A store write the close must wait for, counted while the store has it.
class WriteUnderWay {
 public:
  // The start is reported here and the end in the destructor, so the two stay paired on every way
  // out of the scope, an exception included. Copying is disabled because a copy would report a
  // second end.
  explicit WriteUnderWay(CloseHold& hold) : hold_(hold) { hold_.secret_write_started(); }
  ~WriteUnderWay() { hold_.secret_write_finished(); }
  WriteUnderWay(const WriteUnderWay&) = delete;
  WriteUnderWay& operator=(const WriteUnderWay&) = delete;

 private:
  CloseHold& hold_;
};

}  // namespace

std::string origin_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || url.substr(colon, 3) != "://") return {};
  std::string_view scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  return lower(scheme) + "://" + lower(authority);
}

Dispatcher::Dispatcher(const BridgeCapability& capability, SecretStore& secrets, Opener& opener, CloseHold& close_hold)
    : capability_(capability), secrets_(secrets), opener_(opener), close_hold_(close_hold) {}

// Each declared command with its handler. Looked up by name, so an unknown name finds nothing
// instead of an index past the end of the table.
struct Dispatcher::Route {
  std::string_view command;
  Answer (Dispatcher::*handler)(const Caller&, const json&) const;
};

const Dispatcher::Route* Dispatcher::route_of(std::string_view command) {
  // The table is static, so the returned pointer stays valid after the call.
  static constexpr Route kRoutes[] = {
      {kOpenUrl, &Dispatcher::open_url},         {kSecretGet, &Dispatcher::secret_get},
      {kSecretSet, &Dispatcher::secret_set},     {kSecretDelete, &Dispatcher::secret_delete},
      {kSessionHold, &Dispatcher::session_hold},
  };
  // Runs at compile time. One match for each declared command rules out gaps and doubles, and the
  // equal sizes rule out a route for an undeclared command.
  static_assert(
      [] {
        for (std::string_view declared : kCommands)
          if (std::ranges::count(kRoutes, declared, &Route::command) != 1) return false;
        return std::size(kRoutes) == kCommands.size();
      }(),
      "every command in commands.hpp needs exactly one handler here");
  for (const Route& route : kRoutes)
    if (route.command == command) return &route;
  return nullptr;
}

// The window label, the origin and the command must each match an entry exactly; one mismatch
// refuses the call.
bool Dispatcher::is_permitted(const Caller& caller, std::string_view command) const {
  const auto& labels = capability_.window_labels;
  if (std::find(labels.begin(), labels.end(), caller.window_label) == labels.end()) return false;
  if (origin_of(caller.document_url) != capability_.app_origin) return false;
  const auto& commands = capability_.commands;
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

Answer Dispatcher::handle_message(const Caller& caller, std::string_view message) const {
  // The cheap checks come first: the size bounds the nesting scan, and both come before the parser
  // builds anything.
  if (message.size() > kMaxMessageBytes) return reject("Bridge message too large");
  if (!nesting_within(message, kMaxJsonDepth)) return reject("Bridge message nested too deeply");
  // With exceptions off, a syntax error comes back as a discarded value, which the next line
  // tests.
  json parsed = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return reject("Bridge message is not valid JSON");
  if (!parsed.is_object()) return reject("Bridge message must be a JSON object");
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return reject("Bridge message names no command");
  auto args = parsed.find("args");
  // Missing args become an empty object, so each handler names the argument it lacks. An explicit
  // null is passed on and refused by dispatch.
  return dispatch(caller, cmd->get_ref<const std::string&>(), args == parsed.end() ? json::object() : *args);
}

Answer Dispatcher::dispatch(const Caller& caller, std::string_view command, const json& args) const {
  // The lookup comes before the permission check, so an unknown command is "not found" for every
  // caller.
  const Route* route = route_of(command);
  if (route == nullptr) return reject("Command " + std::string(command) + " not found");
  if (!is_permitted(caller, command)) return reject("Command " + std::string(command) + " not allowed by ACL");
  if (!args.is_object()) return reject("Invalid arguments: expected a JSON object");

  return (this->*route->handler)(caller, args);
}

Answer Dispatcher::open_url(const Caller&, const json& args) const {
  Result<std::string> url = text_arg(args, "url");
  if (!url) return url.error();
  // Stays empty when "with" is absent or null; any other value must be a string.
  std::optional<std::string> with;
  if (auto it = args.find("with"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return reject("Invalid argument with: expected a string");
    with = it->get<std::string>();
  }
  // The value of "with" matters only to this check; the opener receives the URL alone, and only
  // once the check has passed.
  if (Result<void> allowed = check_open_url(capability_.url_allow, url.value(), with); !allowed) return allowed.error();
  if (Result<void> opened = opener_.open(url.value()); !opened) return opened.error();
  return std::string("null");
}

Answer Dispatcher::secret_get(const Caller&, const json& args) const {
  auto key = store_args(args, {"key"});
  if (!key) return key.error();
  // A read is not announced to the close hold, unlike the two writes below.
  return store_answer(secrets_.get(key.value()[0]));
}

Answer Dispatcher::secret_set(const Caller&, const json& args) const {
  auto key_value = store_args(args, {"key", "value"});
  if (!key_value) return key_value.error();
  // Created after the argument checks, so a refused call reports no write. It outlives the return
  // expression, so the end is reported after the store has answered.
  const WriteUnderWay writing(close_hold_);
  return store_answer(secrets_.set(key_value.value()[0], key_value.value()[1]));
}

Answer Dispatcher::secret_delete(const Caller&, const json& args) const {
  auto key = store_args(args, {"key"});
  if (!key) return key.error();
  // A removal changes the store too, so it is counted like a write.
  const WriteUnderWay writing(close_hold_);
  return store_answer(secrets_.remove(key.value()[0]));
}

Answer Dispatcher::session_hold(const Caller& caller, const json& args) const {
  auto it = args.find("held");
  if (it == args.end() || it->is_null()) return reject("Missing argument held");
  // Only a real JSON boolean will do; 1 or "true" is refused and leaves the hold as it was.
  if (!it->is_boolean()) return reject("Invalid argument held: expected a boolean");
  close_hold_.set_session_hold(it->get<bool>(), caller.document);
  return std::string("null");
}

}  // namespace quorvel::bridge
