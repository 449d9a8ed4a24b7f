// velmora-bench-empty-cxx: a program that does next to nothing, linked
// against the shared libraries velmora loads at every start (libstdc++,
// libgcc_s, libm, libmd and the C library), each of them used once so that
// it stays: the start-up the C++ runtime of the Debian package costs before
// velmora does anything (velmora --version against it).
#include <sha256.h>

#include <cmath>
#include <cstdio>
#include <string>

int main(int argc, char**) {
  std::string word(static_cast<std::size_t>(argc), 'x');
  if (argc > 5) {
    SHA2_CTX context;
    SHA256Init(&context);
    std::printf("%g\n", std::sqrt(static_cast<double>(word.size())));
  }
  return 0;
}
