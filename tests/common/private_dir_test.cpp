// Private directories under the umasks users run with.
#include "ravu/private_dir.h"

#include <filesystem>
#include <iomanip>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace ravu {
namespace {

mode_t mode_of(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

class UnderUmask : public ::testing::TestWithParam<mode_t> {
 protected:
  void SetUp() override { saved_ = ::umask(GetParam()); }
  void TearDown() override { ::umask(saved_); }
  test::TempDir dir_;
  mode_t saved_ = 022;
};

TEST_P(UnderUmask, MissingDirectoriesAreCreatedPrivate) {
  const std::string leaf = dir_.file("a/b/Ravu Connect");
  EXPECT_EQ(make_private_dirs(leaf), "");
  for (const auto& d : {dir_.file("a"), dir_.file("a/b"), leaf}) EXPECT_EQ(mode_of(d), 0700u) << d;
  // Existing directories are left as they are.
  ::chmod(dir_.file("a").c_str(), 0755);
  EXPECT_EQ(make_private_dirs(leaf + "/geo"), "");
  EXPECT_EQ(mode_of(dir_.file("a")), 0755u);
  EXPECT_EQ(mode_of(leaf + "/geo"), 0700u);
}

TEST_P(UnderUmask, DirectoryOthersMayWriteIsNarrowed) {
  struct Case {
    mode_t before;
    bool narrowed;
    mode_t after;
  } cases[] = {{0777, true, 0700}, {0770, true, 0700}, {0702, true, 0700},
               {0755, false, 0755}, {0700, false, 0700}, {01777, true, 0700}};
  for (const auto& c : cases) {
    const std::string d = dir_.file("data" + std::to_string(c.before));
    std::filesystem::create_directory(d);
    ::chmod(d.c_str(), c.before);
    PrivateDirResult r = ensure_private_dir(d);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.narrowed, c.narrowed) << std::oct << c.before;
    EXPECT_EQ(mode_of(d), c.after) << std::oct << c.before;
  }
  PrivateDirResult fresh = ensure_private_dir(dir_.file("new/dir"));
  EXPECT_TRUE(fresh.ok());
  EXPECT_FALSE(fresh.narrowed);
  EXPECT_EQ(mode_of(dir_.file("new/dir")), 0700u);
}

INSTANTIATE_TEST_SUITE_P(PrivateDir, UnderUmask, ::testing::Values(022, 0, 077, 0277),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << "umask" << std::oct << std::setw(3) << std::setfill('0') << info.param;
                           return name.str();
                         });

TEST(PrivateDir, LinkAndFileAreNotDirectoriesToChange) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("open"));
  ::chmod(dir.file("open").c_str(), 0777);
  std::filesystem::create_directory_symlink(dir.file("open"), dir.file("link"));
  PrivateDirResult r = ensure_private_dir(dir.file("link"));
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.narrowed);
  EXPECT_EQ(mode_of(dir.file("open")), 0777u);

  dir.write("file", "x");
  EXPECT_EQ(make_private_dirs(dir.file("file")), "File exists (os error 17)");
  EXPECT_EQ(make_private_dirs(dir.file("file/sub")), "Not a directory (os error 20)");
  EXPECT_FALSE(ensure_private_dir(dir.file("file/sub")).ok());
}

}  // namespace
}  // namespace ravu
