#include "linux/log.h"

int main() {
  ravu::desktop::init_log_from_env();
  return 0;
}
