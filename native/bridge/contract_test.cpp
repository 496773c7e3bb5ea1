// The interface and the page scripts call the bridge by name; every name they use must be one the
// native side declares, and every declared command must have a caller.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "commands.hpp"
#include "read_ahead_store.hpp"

namespace quorvel::bridge {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> called_commands(const fs::path& file) {
  const std::string source = read_text(file);
  // invokeBridge('name', ...), invokeBridge<T>('name', ...) and bridge.invoke('name', ...)
  static const std::regex call(R"((?:invokeBridge|\.invoke)(?:<[^>()]*>)?\(\s*'([^']+)')");
  std::set<std::string> names;
  for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

TEST(BridgeContract, InterfaceCallsExactlyTheDeclaredCommands) {
  std::set<std::string> used = called_commands(LINK_INTERCEPTOR_JS);
  const fs::path ui = UI_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(ui)) << ui;
  for (const auto& entry : fs::recursive_directory_iterator(ui)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".ts" && ext != ".tsx")) continue;
    for (const auto& name : called_commands(entry.path())) {
      EXPECT_NE(std::find(kCommands.begin(), kCommands.end(), name), kCommands.end())
          << entry.path() << " calls undeclared command " << name;
      used.insert(name);
    }
  }
  for (auto declared : kCommands) EXPECT_TRUE(used.count(std::string(declared))) << declared << " has no caller";
}

// The text from `open` (an opening brace) to its matching closing brace, skipping quoted text.
std::string balanced(const std::string& text, std::size_t open) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'' || c == '`') {
      quote = c;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return text.substr(open, i - open + 1);
    }
  }
  return {};
}

// Member names at the top level of a TypeScript object type "{ a: T; b?: U }".
std::set<std::string> member_names(const std::string& type) {
  std::string top;
  int depth = 0;
  for (char c : type) {
    if (c == '{' || c == '(' || c == '[' || c == '<') ++depth;
    if (depth == 1) top += c;
    if (c == '}' || c == ')' || c == ']' || c == '>') --depth;
  }
  static const std::regex member(R"(([A-Za-z_$][\w$]*)\s*\??\s*:)");
  std::set<std::string> names;
  for (std::sregex_iterator it(top.begin(), top.end(), member), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

// BridgeSchema of the interface's bridge module: each command with the argument names it sends.
std::map<std::string, std::set<std::string>> schema_arguments(const std::string& source) {
  std::map<std::string, std::set<std::string>> schema;
  const auto at = source.find("interface BridgeSchema");
  if (at == std::string::npos) return schema;
  const std::string body = balanced(source, source.find('{', at));
  static const std::regex entry(R"((?:'([^']+)'|\b([A-Za-z_]\w*))\s*:\s*\{)");
  for (std::size_t pos = 1; pos < body.size();) {
    std::smatch m;
    if (!std::regex_search(body.begin() + static_cast<std::ptrdiff_t>(pos), body.end(), m, entry)) break;
    const std::size_t open = pos + static_cast<std::size_t>(m.position(0) + m.length(0)) - 1;
    const std::string command = m[1].matched ? m[1].str() : m[2].str();
    const std::string shape = balanced(body, open);
    static const std::regex args(R"(\bargs\s*:\s*\{)");
    std::smatch a;
    if (std::regex_search(shape, a, args))
      schema[command] = member_names(balanced(shape, static_cast<std::size_t>(a.position(0) + a.length(0)) - 1));
    else
      schema[command] = {{"<no args member>"}};
    pos = open + shape.size();
  }
  return schema;
}

// What the native handlers read: each command's handler (from the dispatcher's routing table) and the
// names quoted in its statements that touch `args`. Messages have spaces, so only bare names count.
std::map<std::string, std::set<std::string>> native_arguments(const fs::path& bridge_dir) {
  std::string sources;
  for (const auto& entry : fs::directory_iterator(bridge_dir)) {
    const auto name = entry.path().filename().string();
    const auto ext = entry.path().extension();
    if ((ext == ".cpp" || ext == ".hpp") && name.find("_test") == std::string::npos)
      sources += read_text(entry.path()) + "\n";
  }
  std::map<std::string, std::string> command_of;  // kOpenUrl -> "plugin:opener|open_url"
  static const std::regex constant(R"re((k\w+)\s*=\s*"([^"]*)")re");
  for (std::sregex_iterator it(sources.begin(), sources.end(), constant), end; it != end; ++it)
    command_of[(*it)[1]] = (*it)[2];
  std::map<std::string, std::set<std::string>> read;
  static const std::regex route(R"(\{\s*(k\w+)\s*,\s*&Dispatcher::(\w+)\s*\})");
  for (std::sregex_iterator it(sources.begin(), sources.end(), route), end; it != end; ++it) {
    const std::regex definition("Dispatcher::" + (*it)[2].str() + R"(\s*\([^)]*\)[^{;]*\{)");
    std::smatch d;
    if (!std::regex_search(sources, d, definition)) continue;
    const std::string body = balanced(sources, static_cast<std::size_t>(d.position(0) + d.length(0)) - 1);
    static const std::regex statement(R"([^;]*\bargs\b[^;]*)");
    static const std::regex quoted(R"re("([A-Za-z_]\w*)")re");
    auto& names = read[command_of[(*it)[1]]];
    for (std::sregex_iterator st(body.begin(), body.end(), statement), send; st != send; ++st) {
      const std::string text = st->str();
      for (std::sregex_iterator q(text.begin(), text.end(), quoted), qend; q != qend; ++q) names.insert((*q)[1]);
    }
  }
  return read;
}

// Every command's arguments are declared once, in the interface's BridgeSchema; the handlers must
// read exactly those names.
TEST(BridgeContract, SchemaArgumentsAreWhatTheHandlersRead) {
  const fs::path ui = UI_SOURCE_DIR;
  const auto schema = schema_arguments(read_text(ui / "api" / "bridge.ts"));
  const auto native = native_arguments(ui.parent_path().parent_path() / "native" / "bridge");
  ASSERT_FALSE(schema.empty()) << "no BridgeSchema in " << ui / "api" / "bridge.ts";
  for (auto declared : kCommands) {
    const std::string command(declared);
    ASSERT_TRUE(schema.count(command)) << command << " is missing from BridgeSchema";
    ASSERT_TRUE(native.count(command)) << "no handler found for " << command;
    EXPECT_EQ(schema.at(command), native.at(command)) << "arguments of " << command;
  }
  EXPECT_EQ(schema.size(), kCommands.size()) << "BridgeSchema names a command the native side does not declare";
}

// The native side reads the session's token before the page asks; a key of its own would never be
// asked for, and every start would wait for the store again.
TEST(BridgeContract, TheKeyReadAheadIsTheInterfacesSessionKey) {
  const std::string storage = read_text(fs::path(UI_SOURCE_DIR) / "storage" / "index.ts");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(storage, m, std::regex(R"(REFRESH_TOKEN_KEY\s*=\s*'([^']*)')")));
  EXPECT_EQ(m[1].str(), kSessionTokenKey);
}

}  // namespace
}  // namespace quorvel::bridge
