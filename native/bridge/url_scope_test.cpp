/*
 * Exercises the address check with a table of allowed and refused addresses, then the glob matcher
 * alone. It also compares the embedded link script with its source file, whose path comes from the
 * LINK_INTERCEPTOR_JS macro.
 */
#include "url_scope.hpp"

#include <array>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "page_scripts.hpp"

namespace quorvel::bridge {
namespace {

constexpr std::array<std::string_view, 4> kAllow = {"mailto:*", "tel:*", "http://*", "https://*"};

struct ScopeCase {
  const char* url;
  bool allowed;
};

class UrlScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(UrlScope, MatchesWholeAddressCaseSensitively) {
  const ScopeCase& c = GetParam();
  auto allowed = check_open_url(kAllow, c.url, std::nullopt);
  EXPECT_EQ(allowed.ok(), c.allowed) << c.url;
  if (!allowed) {
    EXPECT_EQ(allowed.error().message, std::string("Not allowed to open url ") + c.url);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlScope,
    ::testing::Values(ScopeCase{"mailto:someone@example.com", true}, ScopeCase{"tel:+49123", true},
                      ScopeCase{"http://127.0.0.1:3000/register", true},
                      ScopeCase{"https://example.com/a/b/c?d=e#f", true}, ScopeCase{"https://", true},
                      ScopeCase{"file:///etc/passwd", false}, ScopeCase{"javascript:alert(1)", false},
                      ScopeCase{"data:text/html,<b>x</b>", false}, ScopeCase{"HTTPS://example.com/", false},
                      ScopeCase{"Mailto:x@example.com", false}, ScopeCase{" https://example.com/", false},
                      ScopeCase{"http:/example.com", false}, ScopeCase{"", false},
                      ScopeCase{"app://localhost/", false}));

TEST(UrlScope, RefusesEveryWithAndNamesIt) {
  EXPECT_EQ(check_open_url(kAllow, "https://example.com/", std::string("firefox")).error().message,
            "Not allowed to open url https://example.com/ with firefox");
  // An empty application name still counts as given, so the text ends in "with" and a blank.
  EXPECT_EQ(check_open_url(kAllow, "https://example.com/", std::string("")).error().message,
            "Not allowed to open url https://example.com/ with ");
}

TEST(GlobMatch, StarSpansAnyRunIncludingSlashes) {
  EXPECT_TRUE(glob_match("a*c", "ac"));
  EXPECT_TRUE(glob_match("a*c", "a/b/c"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("a*b*c", "axxbyybzc"));
  EXPECT_FALSE(glob_match("a*c", "a/b/cd"));
  EXPECT_FALSE(glob_match("abc", "ab"));
  EXPECT_FALSE(glob_match("a?c", "abc"));  // only "*" is special
  // Many stars against a long non-match must stay cheap.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*b", std::string(20000, 'a')));
}

TEST(LinkInterceptorScript, EmbeddedTextEqualsTheFile) {
  // Binary mode keeps line endings as they are on disk, which an exact comparison needs.
  std::ifstream in(LINK_INTERCEPTOR_JS, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  // A file that cannot be opened reads as empty; without this check it would equal an empty
  // embedded text.
  EXPECT_FALSE(file.str().empty());
  EXPECT_EQ(kLinkInterceptorScript, file.str());
}

}  // namespace
}  // namespace quorvel::bridge
