// Opens addresses through the real GIO default-handler lookup, with a private set of XDG
// directories whose only https handler is a script that records what it receives.
#include "opener_linux.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/test_doubles.hpp"

namespace quorvel::platform {
namespace {

// Temporary directory of this run. main() sets it before the tests start, and the helpers build
// their paths from it.
std::string g_root;

void write_file(const std::string& path, const std::string& text, int mode = 0644) {
  // The stream is a temporary, so the text is flushed and the file closed before the mode is
  // changed.
  std::ofstream(path, std::ios::binary) << text;
  g_chmod(path.c_str(), mode);
}

std::string recorded_path() { return g_root + "/recorded"; }

// Waits for the handler process, which runs detached from us. The limit only keeps a broken
// setup from hanging the suite.
std::string wait_for_record() {
  // 600 rounds of 50 ms give about 30 seconds. If no record appears, the read below yields an
  // empty string and the caller's comparison fails.
  for (int i = 0; i < 600 && !g_file_test(recorded_path().c_str(), G_FILE_TEST_EXISTS); ++i) g_usleep(50'000);
  std::ifstream in(recorded_path(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Removed so that the next wait cannot pick up this address again.
  g_unlink(recorded_path().c_str());
  return text.str();
}

TEST(GioOpener, HandsTheExactAddressToTheDefaultHandler) {
  GioOpener opener;
  // Contains an ampersand, a semicolon and $HOME, which a shell would act on, and percent escapes,
  // so any splitting, expansion or decoding on the way shows up as a difference.
  const std::string url = "https://example.com/member/path?a=1&b=%E4%BB%A4&c=$HOME;x#frag";
  EXPECT_TRUE(opener.open(url).ok());
  EXPECT_EQ(wait_for_record(), url);
}

TEST(GioOpener, ThroughTheDispatcherAnAllowedAddressIsOpenedAndAnotherRefused) {
  GioOpener opener;
  bridge::doubles::MemoryStore store;
  bridge::doubles::RecordingHold hold;
  bridge::Dispatcher dispatcher(app_profile().capability, store, opener, hold);
  // The same caller succeeds further down, so the first refusal is due to the address: file:
  // matches none of the profile's patterns.
  const bridge::Caller main{"main", "app://localhost/"};
  auto refused =
      dispatcher.handle_message(main, R"({"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Not allowed to open url file:///etc/passwd");

  auto opened =
      dispatcher.handle_message(main, R"({"cmd":"plugin:opener|open_url","args":{"url":"https://example.com/plans"}})");
  EXPECT_TRUE(opened.ok()) << (opened ? "" : opened.error().message);
  EXPECT_EQ(wait_for_record(), "https://example.com/plans");
}

TEST(GioOpener, NoHandlerRejectsWithTheSystemText) {
  GioOpener opener;
  bridge::doubles::MemoryStore store;
  bridge::doubles::RecordingHold hold;
  bridge::Dispatcher dispatcher(app_profile().capability, store, opener, hold);
  // Nothing in our private directories handles tel:.
  auto error = opener.open("tel:+4930123456");
  ASSERT_FALSE(error.ok());
  EXPECT_FALSE(error.error().message.empty());
  // tel:* is on the allow list, so this request gets past the address check and fails in the
  // opener, whose message must come back unchanged.
  auto reply = dispatcher.handle_message({"main", "app://localhost/"},
                                         R"({"cmd":"plugin:opener|open_url","args":{"url":"tel:+4930123456"}})");
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message, error.error().message);
}

}  // namespace
}  // namespace quorvel::platform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GIO reads these once, so they are set before its first use.
  char tmpl[] = "/tmp/quorvel-opener.XXXXXX";
  // g_mkdtemp fills in the XXXXXX in place, which is why tmpl is a writable array and not a
  // literal pointer.
  quorvel::platform::g_root = g_mkdtemp(tmpl);
  const std::string& root = quorvel::platform::g_root;
  g_mkdir_with_parents((root + "/config").c_str(), 0700);
  g_mkdir_with_parents((root + "/data/applications").c_str(), 0700);
  // The script writes to recorded.tmp and then renames it, so a waiting test cannot read half an
  // address. printf '%s' adds no newline, which keeps the comparison exact.
  quorvel::platform::write_file(root + "/record.sh",
                                "#!/bin/sh\nprintf '%s' \"$1\" > \"" + root + "/recorded.tmp\" && mv \"" + root +
                                    "/recorded.tmp\" \"" + root + "/recorded\"\n",
                                0755);
  // GIO replaces %u with the one address to open, which the script receives as $1.
  quorvel::platform::write_file(root + "/data/applications/quorvel-test-browser.desktop",
                                "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" + root +
                                    "/record.sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
  quorvel::platform::write_file(root + "/config/mimeapps.list",
                                "[Default Applications]\nx-scheme-handler/https=quorvel-test-browser.desktop\n"
                                "x-scheme-handler/http=quorvel-test-browser.desktop\n");
  // Both the user and the system directories are redirected; otherwise handlers installed on the
  // machine could answer, for instance for tel:.
  g_setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (root + "/data").c_str(), TRUE);
  g_setenv("XDG_CONFIG_DIRS", (root + "/config").c_str(), TRUE);
  g_setenv("XDG_DATA_DIRS", (root + "/data").c_str(), TRUE);
  // GIO also consults desktop-specific mimeapps lists named after this variable; without it the
  // plain list above decides.
  g_unsetenv("XDG_CURRENT_DESKTOP");
  int status = RUN_ALL_TESTS();
  g_autofree gchar* quoted = g_shell_quote(root.c_str());
  // The status is already saved, so the outcome of the cleanup does not change the exit code.
  std::string cleanup = "rm -rf " + std::string(quoted);
  g_spawn_command_line_sync(cleanup.c_str(), nullptr, nullptr, nullptr, nullptr);
  return status;
}
