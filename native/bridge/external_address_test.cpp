/*
 * Runs normalize_external_address over two tables: addresses paired with the canonical text they
 * must yield, and addresses that must be refused with some reason. The rows are independent, and a
 * refusal's wording is not compared, only that it is not empty.
 */
#include "external_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::bridge {
namespace {

TEST(ExternalAddress, CanonicalForm) {
  struct Case {
    std::string in, out;
  };
  // Only scheme and host are lower-cased; "/A/b" keeps its case. In "a%2fb%zz%" the valid escape
  // becomes "%2F", while the other two percent signs lack two hex digits and become "%25". Field
  // names are decoded before comparison, so "%61ttach" is dropped as "attach", but "attachments"
  // is a different name and stays. When no field is left, the "?" goes too.
  const std::vector<Case> cases{
      {"https://member.example.com/plans?plan=3&lang=zh-CN#pay",
       "https://member.example.com/plans?plan=3&lang=zh-CN#pay"},
      {"HTTPS://Member.Example.COM:8443/A/b", "https://member.example.com:8443/A/b"},
      {"http://127.0.0.1:3000/register", "http://127.0.0.1:3000/register"},
      {"http://[::1]:3000/x", "http://[::1]:3000/x"},
      {"https://example.com", "https://example.com"},
      {"https://example.com/翎", "https://example.com/%E7%BF%8E"},
      {"https://example.com/a%2fb%zz%", "https://example.com/a%2Fb%25zz%25"},
      {"https://example.com/a<b>{c}|d^e\\f", "https://example.com/a%3Cb%3E%7Bc%7D%7Cd%5Ee%5Cf"},
      {"mailto:help@example.com?subject=Hi%20there", "mailto:help@example.com?subject=Hi%20there"},
      {"TEL:+86-10-1234", "tel:+86-10-1234"},
      // A backslash after the authority is only a path character.
      {"https://example.com/a\\@evil.example/", "https://example.com/a%5C@evil.example/"},
      // Mail programs may attach a local file named in these fields: they go, the rest stays.
      {"mailto:help@example.com?subject=Hi&attach=C:\\Users\\me\\key.pem&body=x",
       "mailto:help@example.com?subject=Hi&body=x"},
      {"mailto:help@example.com?ATTACHMENT=%2Fetc%2Fpasswd", "mailto:help@example.com"},
      {"mailto:help@example.com?%61ttach=/x&Attach=/y&attachments=kept", "mailto:help@example.com?attachments=kept"},
      {"mailto:help@example.com?body=see%20attach=x#top", "mailto:help@example.com?body=see%20attach=x#top"},
      {"mailto:?attach=/x#f", "mailto:#f"},
  };
  for (const auto& c : cases) {
    Result<std::string> a = normalize_external_address(c.in);
    EXPECT_TRUE(a) << c.in << ": " << (a ? "" : a.error().message);
    // EXPECT_TRUE does not end the test, so the value is read only when there is one.
    if (a) {
      EXPECT_EQ(a.value(), c.out) << c.in;
    }
  }
}

TEST(ExternalAddress, RefusesWhatCouldSplitACommandLine) {
  // The NUL row needs its explicit length: 20 characters up to the slash plus the NUL make 21.
  // Other rows sit just past a rule, such as a port of six digits where five are allowed, or a
  // colon with no port after it.
  const std::vector<std::string> refused{
      "https://example.com/a b",
      "https://example.com/\"--flag",
      "https://example.com/'x'",
      "https://example.com/\t",
      "https://example.com/\r\nx",
      std::string("https://example.com/\0x", 21),
      "https://example.com/\x7f",
      "example.com/no-scheme",
      ":nothing",
      "1http://example.com",
      "https:example.com",
      "https://",
      "https:///path",
      "https://user:pw@example.com/",
      "https://exa_mple.com/",
      "https://example.com:/",
      "https://example.com:123456/",
      "https://example.com:80a/",
      "https://[::1/",
      "https://-example.com/",
      "",
      // A backslash in the authority, plain or escaped, would hand the host to user information.
      "https://pay.example\\@evil.example/",
      "https://pay.example%5C@evil.example/",
      "https://pay.example%5c@evil.example/",
      "https://example.com\\evil",
      "https://example.com:443\\/",
      "http://example.com%5cevil.example/",
  };
  for (const auto& url : refused) {
    Result<std::string> a = normalize_external_address(url);
    EXPECT_FALSE(a) << url << " -> " << (a ? a.value() : "");
    // The reason must not be empty because external_address_for_opening appends it to the
    // rejection that the page receives.
    EXPECT_FALSE(a.error().message.empty());
  }
}

}  // namespace
}  // namespace quorvel::bridge
