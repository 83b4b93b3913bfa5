// Environment and log capture for the desktop foundation tests.
#pragma once

#include <string>

#include "linux/log.h"
#include "scoped_environment.h"
#include "temp_dir.h"

namespace ravu::test {

using EnvGuard = ScopedEnv;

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
