#pragma once

#include <string>

namespace ravu::test {

// A fresh directory under $TMPDIR (or /tmp), removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a file (parents created) and returns its path.
  std::string write(const std::string& relative, const std::string& content, int mode = 0644) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
bool running_as_root();

}  // namespace ravu::test

#define RAVU_REQUIRE_ROOT()                                                        \
  do {                                                                             \
    if (!::ravu::test::running_as_root())                                          \
      GTEST_SKIP() << "needs root for a private network namespace; run as root";   \
  } while (0)
