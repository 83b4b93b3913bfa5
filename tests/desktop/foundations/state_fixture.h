// A private home directory for tests of the state files.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_env.h"

namespace ravu::test {

class StateDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("USERPROFILE");
    env_.unset("APPDATA");
    env_.unset("LOCALAPPDATA");
    env_.set("HOME", home_.path());
  }
  std::string data_dir() const { return home_.path() + "/.config/Ravu Connect"; }
  std::string data_file(const std::string& name) const { return data_dir() + "/" + name; }
  std::string put(const std::string& name, const std::string& bytes) const {
    return home_.write(".config/Ravu Connect/" + name, bytes);
  }
  std::string contents(const std::string& name) const { return read_file(data_file(name)); }
  bool exists(const std::string& name) const {
    struct stat st{};
    return ::lstat(data_file(name).c_str(), &st) == 0;
  }
  static std::string golden(const std::string& name) {
    return read_file(std::string(RAVU_TEST_DATA_DIR) + "/golden/" + name);
  }
  static unsigned mode_of(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
  }
  static ino_t inode_of(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  TempDir home_;
  EnvGuard env_;
  LogCapture log_;
};

}  // namespace ravu::test
