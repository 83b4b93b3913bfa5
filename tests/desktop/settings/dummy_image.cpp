// Stands in for a downloaded AppImage: leaves the marker file named by
// RAVU_TEST_MARKER and exits.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main() {
  const char *marker = std::getenv("RAVU_TEST_MARKER");
  if (!marker) return 2;
  int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  ::close(fd);
  return 0;
}
