// One line per entry of the generated asset table: path, compressed bytes, plain bytes.
#include <cstdio>
#include <string>

#include "asset_table.hpp"

int main() {
  for (const auto& a : quorvel::embedded_asset_table().entries())
    std::printf("%s %zu %zu\n", std::string(a.path).c_str(), a.brotli.size(), a.plain_size);
  return 0;
}
