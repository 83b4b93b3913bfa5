// The floor for the round-trip benchmark: echoes each line it reads.
#include <cstdio>

int main() {
  static char line[1 << 16];
  while (std::fgets(line, sizeof line, stdin)) {
    std::fputs(line, stdout);
    std::fflush(stdout);
  }
}
