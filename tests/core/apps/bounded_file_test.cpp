#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/bounded_file.h"
#include "temp_dir.h"

namespace ravu::core {
namespace {

std::vector<std::string> lines_of(const std::string& path, std::size_t buffer, std::size_t cap) {
  std::vector<std::string> out;
  int fd = open_regular_file(path);
  if (fd < 0) return out;
  LineReader reader(fd, buffer, cap);
  std::string line;
  while (reader.next(line)) out.push_back(line);
  return out;
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsAcrossBufferBoundaries) {
  test::TempDir dir;
  std::string long_line(50, 'a');
  std::string path = dir.write("f", "ab\n\n" + long_line + "\ncd");
  EXPECT_EQ(lines_of(path, 4, 1000), (Lines{"ab", "", long_line, "cd"}));
  EXPECT_EQ(lines_of(dir.write("g", "x\n"), 3, 1000), Lines{"x"});
  EXPECT_EQ(lines_of(dir.write("e", ""), 3, 1000), Lines{});
}

TEST(LineReader, StopsAtTheByteCapAndDropsTheCutLine) {
  test::TempDir dir;
  std::string path = dir.write("f", "one\ntwo\nthree\n");
  EXPECT_EQ(lines_of(path, 4, 14), (Lines{"one", "two", "three"}));  // exactly the size
  EXPECT_EQ(lines_of(dir.write("g", "one\ntwo"), 4, 7), (Lines{"one", "two"}));
  EXPECT_EQ(lines_of(path, 4, 10), (Lines{"one", "two"}));
  EXPECT_EQ(lines_of(path, 4, 3), Lines{});
}

TEST(BoundedFile, OnlyRegularFilesOpen) {
  test::TempDir dir;
  std::string regular = dir.write("regular", "data");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
  ASSERT_EQ(::symlink(regular.c_str(), dir.file("link").c_str()), 0);

  EXPECT_EQ(read_regular_file(regular, 4), "data");
  EXPECT_EQ(read_regular_file(dir.file("link"), 4), "data");
  EXPECT_EQ(read_regular_file(regular, 3), std::nullopt);
  EXPECT_EQ(read_regular_file(dir.write("empty", ""), 3), "");
  for (const char* name : {"fifo", "zero", "missing", ""}) {
    EXPECT_EQ(read_regular_file(dir.file(name), 1 << 20), std::nullopt) << name;
    EXPECT_LT(open_regular_file(dir.file(name)), 0) << name;
  }
}

}  // namespace
}  // namespace ravu::core
