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
      {"https://example.com\\evil", "https://example.com%5Cevil"},
      {"mailto:help@example.com?subject=Hi%20there", "mailto:help@example.com?subject=Hi%20there"},
      {"TEL:+86-10-1234", "tel:+86-10-1234"},
  };
  for (const auto& c : cases) {
    ExternalAddress a = normalize_external_address(c.in);
    EXPECT_TRUE(a) << c.in << ": " << a.refusal;
    EXPECT_EQ(a.canonical, c.out) << c.in;
  }
}

TEST(ExternalAddress, RefusesWhatCouldSplitACommandLine) {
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
  };
  for (const auto& url : refused) {
    ExternalAddress a = normalize_external_address(url);
    EXPECT_FALSE(a) << url << " -> " << a.canonical;
    EXPECT_FALSE(a.refusal.empty());
  }
}

}  // namespace
}  // namespace quorvel::bridge
