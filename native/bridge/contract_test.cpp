// The interface and the page scripts call the bridge by name; every name they use must be one the
// native side declares, and every declared command must have a caller.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "commands.hpp"

namespace quorvel::bridge {
namespace {

namespace fs = std::filesystem;

std::set<std::string> called_commands(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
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

}  // namespace
}  // namespace quorvel::bridge
