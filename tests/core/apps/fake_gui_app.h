// Copies of the fake GUI program, started on a mapped file of the test's
// choosing. Each test runs its own copies, so helpers of tests that run at
// the same time never count.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "child_process.h"
#include "temp_dir.h"

namespace ravu::test {

// Returns the canonical path of the copy `relative` under `dir`.
inline std::string copy_fake_gui_app(const TempDir& dir, const std::string& relative) {
  std::string target = dir.file(relative);
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  std::filesystem::copy_file(FAKE_GUI_APP, target);
  ::chmod(target.c_str(), 0755);
  return std::filesystem::canonical(target).string();
}

// Starts `exe` mapping a new file `mapped` under `dir` and waits until it is mapped.
inline std::unique_ptr<ChildProcess> start_fake_gui_app(const TempDir& dir, const std::string& exe,
                                                        const std::string& mapped) {
  SpawnOptions o;
  o.program = exe;
  o.args = {dir.write(mapped, std::string(4096, '\0'))};
  o.new_netns = false;
  auto child = std::make_unique<ChildProcess>(o);
  EXPECT_EQ(child->read_line(), "ready");
  return child;
}

}  // namespace ravu::test
