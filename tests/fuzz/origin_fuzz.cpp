// The app-origin request handler over arbitrary request addresses, against a small fixed table.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "origin_handler.hpp"
#include "test_assets.hpp"

namespace {

using namespace quorvel;

struct Entry {
  std::string path, plain, type;
};

// The shapes of the real table plus a nested index and a bare-name document, so the ".html" and
// "/index.html" fallbacks can be reached.
const std::vector<Entry> kEntries{
    {"/index.html", "<!doctype html><div id=root></div>", "text/html"},
    {"/assets/index-A1.js", "console.log(1)", "text/javascript"},
    {"/assets/index-B2.css", "body{}", "text/css"},
    {"/assets/logo-C3.png", std::string("\x89PNG\r\n\x1A\n", 8) + "pixels", "image/png"},
    {"/docs/index.html", "<p>docs</p>", "text/html"},
    {"/about.html", "<p>about</p>", "text/html"},
    {"/\xE7\xBF\x8E.css", "p{}", "text/css"},
};

TestAssets::Files plain_files() {
  TestAssets::Files files;
  for (const auto& e : kEntries) files.emplace_back(e.path, e.plain);
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TestAssets t(plain_files(), {"'sha256-fuzz='"});
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // Most inputs become paths under our origin; the rest are taken as whole addresses.
  std::string url;
  if (!input.empty() && (input[0] & 1))
    url = "app://localhost" + std::string(input.substr(1));
  else
    url = std::string(input);

  OriginResponse r = answer_request(url, t.table, t.hashes, app_profile(), "app://localhost");
  FUZZ_CHECK(r.status == 200);

  const Entry* served = nullptr;
  for (const auto& e : kEntries)
    if (e.plain == r.body) served = &e;
  FUZZ_CHECK(served != nullptr);

  const std::string* type = r.header("Content-Type");
  const std::string* acao = r.header("Access-Control-Allow-Origin");
  const std::string* csp = r.header("Content-Security-Policy");
  FUZZ_CHECK(type && *type == served->type);
  FUZZ_CHECK(acao && *acao == "app://localhost");
  // The policy goes on HTML documents and nothing else, and it always carries the script hash.
  FUZZ_CHECK((csp != nullptr) == (served->type == "text/html"));
  if (csp) FUZZ_CHECK(csp->find("script-src 'self' 'sha256-fuzz='") != std::string::npos);
  FUZZ_CHECK(r.headers.size() == (csp ? 3u : 2u));

  // Anything that is not at our origin gets the document, whatever its path says.
  std::string_view u(url);
  u = u.substr(0, u.find_first_of("?#"));
  bool ours = u.substr(0, 15) == "app://localhost" && (u.size() == 15 || u[15] == '/');
  if (!ours) FUZZ_CHECK(served->path == "/index.html");

  std::string decoded = percent_decode_lossy(input);
  FUZZ_CHECK(fuzz::is_utf8(decoded));
  return 0;
}
