#include "log.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>

#include <unistd.h>

namespace ravu::core {
namespace {

std::mutex& stderr_lock() {
  // Never destroyed: detached threads may log while the process exits.
  static auto* lock = new std::mutex;
  return *lock;
}

}  // namespace

void write_log_line(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  int h = 0, m = 0, s = 0;
  if (::localtime_r(&now, &local)) {
    h = local.tm_hour;
    m = local.tm_min;
    s = local.tm_sec;
  }
  std::string line;
  line.reserve(message.size() + 12);
  char stamp[16];
  int n = std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", h, m, s);
  line.append(stamp, static_cast<size_t>(n));
  line.append(message);
  line.push_back('\n');
  std::lock_guard guard(stderr_lock());
  size_t done = 0;
  while (done < line.size()) {
    ssize_t w = ::write(2, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

void log_vpn(std::string_view message) { write_log_line("[vpn] " + std::string(message)); }
void log_geo(std::string_view message) { write_log_line("[geo] " + std::string(message)); }
void log_core() { write_log_line("[core] демонтаж туннеля не уложился в 5с — выходим"); }

}  // namespace ravu::core
