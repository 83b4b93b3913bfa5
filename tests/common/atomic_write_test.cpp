// The atomic write on a full disk and at each failing step: the old file
// stays whole and no temporary file is left behind.
#include "ravu/atomic_write.h"

#include <filesystem>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace ravu {
namespace {

bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// A tmpfs of `options` over a fresh directory, in a mount namespace of this
// process's own.
class SmallDisk : public ::testing::Test {
 protected:
  void mount_disk(const char* options, unsigned long flags = 0) {
    RAVU_REQUIRE_ROOT();
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("tmpfs", dir_.path().c_str(), "tmpfs", flags, options), 0);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  test::TempDir dir_;
  bool mounted_ = false;
};

TEST_F(SmallDisk, FullDiskKeepsTheOldFileAndLeavesNoTemporary) {
  mount_disk("size=16k,mode=0700");
  const std::string target = dir_.file("vpn_config.json");
  const std::string tmp = target + ".tmp";
  const std::string old(4096, 'o');
  ASSERT_EQ(write_file_atomic(target, old, 0600, tmp), "");
  const std::string big(64 * 1024, 'n');
  EXPECT_EQ(write_file_atomic(target, big, 0600, tmp), "No space left on device (os error 28)");
  EXPECT_FALSE(exists(tmp));
  EXPECT_EQ(test::read_file(target), old);
  // The space is free again: a write that fits goes through.
  EXPECT_EQ(write_file_atomic(target, std::string(8192, 'f'), 0600, tmp), "");
  EXPECT_EQ(test::read_file(target).size(), 8192u);
  EXPECT_FALSE(exists(tmp));
}

TEST_F(SmallDisk, ReadOnlyDiskCreatesNothing) {
  mount_disk("size=16k", MS_RDONLY);
  const std::string target = dir_.file("geo/geoip-ru.srs");
  EXPECT_EQ(write_file_atomic(target, "SRS", 0644, target + ".tmp"),
            "Read-only file system (os error 30)");
  EXPECT_FALSE(exists(dir_.file("geo")));
}

TEST(AtomicWrite, FailedRenameRemovesTheTemporary) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("target/inside"));
  const std::string tmp = dir.file("target.tmp");
  EXPECT_EQ(write_file_atomic(dir.file("target"), "x", 0600, tmp), "Is a directory (os error 21)");
  EXPECT_FALSE(exists(tmp));
  EXPECT_TRUE(exists(dir.file("target/inside")));
}

TEST(AtomicWrite, ReplacesWithTheRequestedModeAndPrivateDirectories) {
  test::TempDir dir;
  mode_t saved = ::umask(0);
  const std::string target = dir.file("new/Ravu Connect/account.json");
  dir.write("new/Ravu Connect/account.json.tmp", "stale", 0666);
  EXPECT_EQ(write_file_atomic(target, "{}", 0600, target + ".tmp"), "");
  ::umask(saved);
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(test::read_file(target), "{}");
  EXPECT_FALSE(exists(target + ".tmp"));
  // Directories the write makes itself are 0700, whatever the umask was.
  saved = ::umask(0);
  EXPECT_EQ(write_file_atomic(dir.file("made/here/f"), "x", 0600, dir.file("made/here/f.tmp")), "");
  ::umask(saved);
  ASSERT_EQ(::stat(dir.file("made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(dir.file("made/here").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace ravu
