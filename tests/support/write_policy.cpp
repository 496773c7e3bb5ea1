// Writes the content-security-policy text of the compiled-in profile to a file, so that tests
// outside C++ compare what the program serves against the profile rather than a copy of it.
#include <fstream>
#include <iostream>

#include "app_profile.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_policy OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << quorvel::app_profile().csp;
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
