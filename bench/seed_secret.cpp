// Sets (token on standard input, never on the command line) or clears ("clear") the remembered
// refresh token through the client's own libsecret store. Prints nothing on success.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "app_profile.hpp"
#include "secret_store_linux.hpp"

int main(int argc, char** argv) {
  constexpr char kKey[] = "accel.desktop.refreshToken";
  quorvel::platform::LibsecretStore store{std::string(quorvel::app_profile().identifier)};
  const bool clear = argc > 1 && std::string_view(argv[1]) == "clear";
  quorvel::Result<void> result;
  if (clear) {
    result = store.remove(kKey);
  } else {
    std::string token((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    if (token.empty()) {
      std::fputs("no token on standard input\n", stderr);
      return 2;
    }
    result = store.set(kKey, token);
  }
  if (!result) {
    std::fprintf(stderr, "secret store: %s\n", result.error().message.c_str());
    return 1;
  }
  return 0;
}
