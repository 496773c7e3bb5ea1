/*
 * Checks the embedded asset table against what answer_request serves from it. The first test sorts
 * the table's paths into kinds; the second requests the script and the page, and ties the script's
 * digest to the stored hash, the policy header and the page's script tag.
 */
#include <gtest/gtest.h>

#include <string>

#include "app_profile.hpp"
#include "asset_table.hpp"
#include "origin_handler.hpp"
#include "sha256.hpp"

namespace quorvel {
namespace {

TEST(EmbeddedTable, HoldsExactlyTheFourBuiltFiles) {
  const auto& t = embedded_asset_table();
  ASSERT_EQ(t.entries().size(), 4u);
  int html = 0, js = 0, css = 0, png = 0;
  for (const auto& a : t.entries()) {
    std::string p(a.path);
    html += p == "/index.html";
    js += p.starts_with("/assets/") && p.ends_with(".js");
    css += p.starts_with("/assets/") && p.ends_with(".css");
    png += p.starts_with("/assets/") && p.ends_with(".png");
  }
  // A path can match only one kind, so 4 means no entry went unmatched.
  EXPECT_EQ(html + js + css + png, 4);
  EXPECT_EQ(js, 1);
}

TEST(EmbeddedTable, PolicyHashIsTheDigestOfTheServedScript) {
  const auto& t = embedded_asset_table();
  const auto& hashes = embedded_content_hashes();
  std::string script_path;
  for (const auto& a : t.entries())
    if (a.path.ends_with(".js")) script_path = a.path;
  auto script = answer_request("app://localhost" + script_path, t, hashes, app_profile(), "app://localhost");
  ASSERT_EQ(*script.header("Content-Type"), "text/javascript");
  // Hashes the served body, not the table entry, so bytes altered while answering would show. The
  // single quotes belong to the policy syntax.
  const std::string expected = "'sha256-" + assets::sha256_base64(script.body) + "'";
  ASSERT_EQ(hashes.script_hashes.size(), 1u);
  EXPECT_EQ(hashes.script_hashes[0], expected);

  auto page = answer_request("app://localhost/", t, hashes, app_profile(), "app://localhost");
  const std::string* csp = page.header("Content-Security-Policy");
  ASSERT_NE(csp, nullptr);
  // The trailing semicolon requires the hash to end the directive, with no further script source
  // after it.
  EXPECT_NE(csp->find("script-src 'self' " + expected + ";"), std::string::npos) << *csp;
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  EXPECT_NE(page.body.find("src=\"" + script_path + "\""), std::string::npos);
}

}  // namespace
}  // namespace quorvel
