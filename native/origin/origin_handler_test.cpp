/*
 * Runs the origin handler over a small table of compressed assets and checks status, body and the
 * exact set of headers, including the error answers for a damaged or missing document. The helpers
 * for percent-decoding, UTF-8 repair, content types and the policy header are then tested
 * directly. The body constants all differ, so comparing a response with one of them shows which
 * table entry was served.
 */
#include "origin_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_security_policy.hpp"
#include "test_assets.hpp"
#include "utf8.hpp"

namespace quorvel {
namespace {

const std::string kHtml = "<!doctype html><title>t</title>";
const std::string kJs = "console.log(1)";
const std::string kCss = "body{}";
// Only the eight signature bytes matter to the type check; the filler brings the body to 38 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(30, 'x');
const std::string kJson = "{}";

// Tests below rely on "/index.html" being the first entry, as they damage or erase entry 0.
struct Fixture : TestAssets {
  Fixture()
      : TestAssets({{"/index.html", kHtml},
                    {"/assets/index-A1.js", kJs},
                    {"/assets/index-B2.css", kCss},
                    {"/assets/logo-C3.png", kPng},
                    {"/data/x.json", kJson}}) {}
};

// The profile's policy with the fixture's script hash at the end of script-src.
const std::string kExpectedCsp = [] {
  std::string csp(app_profile().csp);
  // The blank after the name keeps longer directive names from matching; the hash goes in front of
  // the directive's ";", or at the end if script-src comes last.
  auto at = csp.find(';', csp.find("script-src "));
  csp.insert(at == std::string::npos ? csp.size() : at, " 'sha256-abc='");
  return csp;
}();

TEST(OriginHandler, AnswersEveryRequestByTheFallbackChain) {
  Fixture f;
  struct Case {
    std::string url;
    const std::string* body;
    std::string type;
  };
  // Paths that match no key end at "/index.html" with status 200, not 404. "/assets" is one:
  // neither it, nor "/assets.html", nor "/assets/index.html" exists. "%FF%FE" turns into two
  // replacement characters and "%zz" stays as written, so both miss as well.
  const std::vector<Case> cases{
      {"app://localhost/", &kHtml, "text/html"},
      {"app://localhost", &kHtml, "text/html"},
      {"app://localhost/index.html", &kHtml, "text/html"},
      {"app://localhost/index", &kHtml, "text/html"},  // path + ".html"
      {"app://localhost/assets/index-B2.css?v=1#top", &kCss, "text/css"},
      {"app://localhost/assets/index-B2.css#a?b", &kCss, "text/css"},
      {"app://localhost/assets/index-B2.css/", &kCss, "text/css"},  // one trailing "/" removed
      {"app://localhost/assets/index-B2%2Ecss", &kCss, "text/css"},
      {"app://localhost/%61ssets/index-B2.css", &kCss, "text/css"},
      {"app://localhost/assets/", &kHtml, "text/html"},
      {"app://localhost/assets", &kHtml, "text/html"},
      {"app://localhost/nothing-here", &kHtml, "text/html"},
      {"app://localhost/Assets/index-B2.css", &kHtml, "text/html"},  // case-sensitive
      {"app://localhost/assets/index-A1.js", &kJs, "text/javascript"},
      {"app://localhost/assets/logo-C3.png", &kPng, "image/png"},
      {"app://localhost/data/x.json", &kJson, "application/json"},
      {"app://localhost/%FF%FE", &kHtml, "text/html"},
      {"app://localhost/%zz", &kHtml, "text/html"},
      {"app://localhost.evil/assets/index-B2.css", &kHtml, "text/html"},  // not our origin
      {"https://example.com/assets/index-B2.css", &kHtml, "text/html"},
      {"", &kHtml, "text/html"},
  };
  for (const auto& c : cases) {
    // The origin is passed explicitly, so the expectations do not depend on the default
    // kAppOrigin.
    auto r = answer_request(c.url, f.table, f.hashes, app_profile(), "app://localhost");
    SCOPED_TRACE(c.url);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, *c.body);
    ASSERT_NE(r.header("Content-Type"), nullptr);
    EXPECT_EQ(*r.header("Content-Type"), c.type);
    ASSERT_NE(r.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "app://localhost");
    const std::string* csp = r.header("Content-Security-Policy");
    // Compares addresses, not text: the cases point at the shared constants.
    if (c.body == &kHtml) {
      ASSERT_NE(csp, nullptr);
      EXPECT_EQ(*csp, kExpectedCsp);
    } else {
      EXPECT_EQ(csp, nullptr) << "policy header only on HTML";
    }
    EXPECT_EQ(r.headers.size(), csp ? 3u : 2u) << "no other headers";
  }
}

TEST(OriginHandler, LogoKeepsItsPlainSize) {
  Fixture f;
  auto r = answer_request("app://localhost/assets/logo-C3.png", f.table, f.hashes, app_profile(), "app://localhost");
  EXPECT_EQ(r.body.size(), kPng.size());
}

TEST(OriginHandler, CorruptTableEntryIsAnErrorNotGarbage) {
  Fixture f;
  // Table entries only view their bytes, so junk must outlive the request.
  std::vector<std::uint8_t> junk{1, 2, 3};
  f.entries[0].brotli = junk;
  auto r = answer_request("app://localhost/", f.table, f.hashes, app_profile(), "app://localhost");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.empty());
}

TEST(OriginHandler, TableWithoutTheDocumentAnswers404) {
  Fixture f;
  f.entries.erase(f.entries.begin());
  // A table is a span of fixed length, so the shortened vector needs a new one; the old would
  // still count the erased entry.
  AssetTable table{f.entries};
  auto r = answer_request("app://localhost/missing.js", table, f.hashes, app_profile(), "app://localhost");
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.header("Content-Security-Policy"), nullptr);
}

TEST(PercentDecode, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(percent_decode_lossy("a%20b"), "a b");
  EXPECT_EQ(percent_decode_lossy("%E7%BF%8E"), "翎");
  EXPECT_EQ(percent_decode_lossy("%FFx"), "\xEF\xBF\xBDx");
  EXPECT_EQ(percent_decode_lossy("%C0%AF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(percent_decode_lossy("%E7%BF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // truncated
  // An escape without two digits after it is kept, percent sign included.
  EXPECT_EQ(percent_decode_lossy("%4"), "%4");
  EXPECT_EQ(percent_decode_lossy("100%"), "100%");
}

TEST(Utf8, ValidTextStaysAndEveryBadByteBecomesOneReplacement) {
  constexpr std::string_view r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view bytes;
    std::string want;
  };
  // The first text holds valid sequences of one to four bytes, among them U+0080, the lowest
  // two-byte character, and U+10FFFF, the highest of all, and must come back unchanged. In the
  // others each bad byte is replaced on its own, so a three-byte surrogate gives three
  // replacements, not one.
  for (const auto& c : std::vector<Case>{
           {"a\xC2\x80\xE7\xBF\x8E\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
            "a\xC2\x80\xE7\xBF\x8E\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
           {"\xED\xA0\x80", std::string(r) + std::string(r) + std::string(r)},                       // surrogate
           {"\xF4\x90\x80\x80", std::string(r) + std::string(r) + std::string(r) + std::string(r)},  // past U+10FFFF
           {"\xE0\x80\xAF", std::string(r) + std::string(r) + std::string(r)},                       // overlong
           {"\xF0\x8F\xBF\xBF", std::string(r) + std::string(r) + std::string(r) + std::string(r)},  // overlong
           {"\x80x\xC2", std::string(r) + "x" + std::string(r)},  // stray continuation, cut short
       }) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.want) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(ContentType, SignatureFirstThenExtension) {
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8);
  struct Case {
    std::string_view path, body, type;
  };
  // The last case shows the signature overriding a known extension; ".txt" and a path without a
  // dot both fall back to text/html.
  for (auto c : std::vector<Case>{{"/a.css", "", "text/css"},
                                  {"/a.js", "", "text/javascript"},
                                  {"/a.mjs", "", "text/javascript"},
                                  {"/a.html", "", "text/html"},
                                  {"/a.json", "", "application/json"},
                                  {"/a.svg", "", "image/svg+xml"},
                                  {"/a.ico", "", "image/vnd.microsoft.icon"},
                                  {"/a.bin", "", "application/octet-stream"},
                                  {"/a.txt", "", "text/html"},
                                  {"/noext", "", "text/html"},
                                  {"/a.css", png, "image/png"}}) {
    EXPECT_EQ(content_type_for(c.path, c.body), c.type) << c.path;
  }
}

TEST(ContentSecurityPolicy, AppendsHashesToScriptSrcOnly) {
  std::vector<std::string_view> hashes{"'sha256-1'", "'sha256-2'"};
  std::vector<std::string_view> inline_hashes{"'sha256-3'"};
  // The uneven blanks of the input vanish: the output has "; " between directives and one blank
  // between sources.
  EXPECT_EQ(content_security_policy("default-src 'self';  script-src 'self' ;style-src 'self'", hashes, inline_hashes),
            "default-src 'self'; script-src 'self' 'sha256-1' 'sha256-2' 'sha256-3'; style-src 'self'");
  // Holds only if the profile's policy is already in that form; kExpectedCsp relies on this too,
  // since it edits the profile text directly.
  EXPECT_EQ(content_security_policy(app_profile().csp, {}), app_profile().csp);
}

}  // namespace
}  // namespace quorvel
