// Process entry of the shipped program: the shell with nobody watching it.
#include "app_linux.hpp"

int main(int argc, char** argv) {
  static quorvel::platform::ShellObserver nobody;
  return quorvel::platform::run_app(argc, argv, nobody);
}
