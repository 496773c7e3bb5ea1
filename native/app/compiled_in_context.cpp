// Apart from start.cpp: only the programs link the generated asset table, not the tests of start-up.
#include "start.hpp"

namespace quorvel {

std::optional<AppContext> compiled_in_context() {
  AppContext c{&app_profile(), &embedded_asset_table(), &embedded_content_hashes()};
  if (c.assets->find("/index.html") == nullptr) return std::nullopt;
  return c;
}

}  // namespace quorvel
