#include <cstdio>

// Placeholder until the base tool lands.
int main() {
  std::puts("velmora-base: not built yet");
  return 2;
}
