// Shared pieces of the region tests: region records, a recording xdg-open
// first on PATH, and the log in a file of the test's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "api/records.h"
#include "linux/log.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace ravu::desktop::test {

inline CountryDto region(std::int64_t id, std::string name, std::string city = "", bool premium = false) {
  CountryDto c;
  c.id = id;
  c.name = std::move(name);
  c.city = std::move(city);
  c.is_premium = premium;
  return c;
}

// xdg-open writes its arguments, one per line, to its journal.
class XdgOpenStub {
 public:
  XdgOpenStub() {
    dir_.write("bin/xdg-open",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$XDG_OPEN_JOURNAL\"\n", 0755);
    env_.set("PATH", dir_.file("bin") + ":/usr/bin:/bin");
    env_.set("XDG_OPEN_JOURNAL", journal());
  }
  std::string journal() const { return dir_.file("journal"); }
  // The journal once something is in it, else "".
  std::string wait_opened(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      struct stat st{};
      if (::stat(journal().c_str(), &st) == 0 && st.st_size > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ravu::test::read_file(journal());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }
  bool opened_nothing() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    struct stat st{};
    return ::stat(journal().c_str(), &st) != 0;
  }

 private:
  ravu::test::TempDir dir_;
  ScopedEnv env_;
};

// The log goes to a file of this object's for its life.
class LogCapture {
 public:
  LogCapture() { set_log_file(dir_.file("ravu.log")); }
  ~LogCapture() { set_log_file(""); }
  std::string text() const { return ravu::test::read_file(dir_.file("ravu.log")); }

 private:
  ravu::test::TempDir dir_;
};

}  // namespace ravu::desktop::test
