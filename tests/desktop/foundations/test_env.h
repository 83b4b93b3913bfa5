// Environment and log capture for the desktop foundation tests.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "linux/log.h"
#include "temp_dir.h"

namespace ravu::test {

// Sets or unsets variables for one test and restores them afterwards.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sends the program log to a file for one test.
class LogCapture {
 public:
  LogCapture() : path_(dir_.file("test.log")) { ravu::desktop::set_log_file(path_); }
  ~LogCapture() { ravu::desktop::set_log_file(""); }
  std::string text() const { return read_file(path_); }

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace ravu::test
