#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/file_io.h"
#include "linux/log.h"
#include "linux/proc_status.h"
#include "linux/process.h"
#include "test_env.h"

namespace ravu::desktop {
namespace {

using test::TempDir;

// Points standard error at a file for the scope, so stderr lines can be read.
class StderrCapture {
 public:
  StderrCapture() : path_(dir_.file("stderr")) {
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    restore();
    return test::read_file(path_);
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }
  TempDir dir_;
  std::string path_;
  int saved_ = -1;
};

TEST(Log, WithoutLogFileLinesGoToStandardError) {
  set_log_file("");
  StderrCapture err;
  log_ravu("старт");
  log_line(kCorePrefix, "[vpn] up");
  log_line(kRavuPrefix, "");
  EXPECT_EQ(err.text(), "[ravu] старт\n[core] [vpn] up\n[ravu] \n");
}

TEST(Log, EnvironmentChoosesTheFile) {
  TempDir dir;
  test::EnvGuard env;
  dir.write("ravu.log", "old content\n");
  env.set("RAVU_LOG", dir.file("ravu.log"));
  init_log_from_env();
  log_ravu("one");
  // Added to: only the running instance empties it, once it knows it runs.
  EXPECT_EQ(test::read_file(dir.file("ravu.log")), "old content\n[ravu] one\n");

  // A log file in a missing directory, or an empty name: standard error.
  for (const std::string& target : {dir.file("missing/ravu.log"), std::string()}) {
    env.set("RAVU_LOG", target);
    init_log_from_env();
    StderrCapture err;
    log_ravu("two");
    EXPECT_EQ(err.text(), "[ravu] two\n") << target;
  }
  EXPECT_EQ(test::read_file(dir.file("ravu.log")), "old content\n[ravu] one\n");
  set_log_file("");
}

// Another start, another writer or the user may cut or add to the file while
// the program writes: each line still lands at the end, with no run of NUL
// bytes where the file was cut.
TEST(Log, EveryLineGoesToTheEndOfTheFile) {
  TempDir dir;
  const std::string path = dir.file("log");
  ASSERT_TRUE(set_log_file(path));
  log_ravu("one");
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  log_ravu("two");
  EXPECT_EQ(test::read_file(path), "[ravu] two\n");
  int other = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::write(other, "[ravu] other\n", 13), 13);
  ::close(other);
  log_ravu("three");
  EXPECT_EQ(test::read_file(path), "[ravu] two\n[ravu] other\n[ravu] three\n");

  EXPECT_TRUE(empty_log_file());
  log_ravu("four");
  EXPECT_EQ(test::read_file(path), "[ravu] four\n");
  set_log_file("");
  StderrCapture err;
  EXPECT_FALSE(empty_log_file());  // standard error is left alone
  log_ravu("five");
  EXPECT_EQ(err.text(), "[ravu] five\n");
}

TEST(Log, ConcurrentLinesStayWhole) {
  TempDir dir;
  ASSERT_TRUE(set_log_file(dir.file("log")));
  const std::string long_text(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) log_line(t % 2 ? kCorePrefix : kRavuPrefix, std::to_string(t) + long_text);
    });
  for (auto& th : threads) th.join();
  set_log_file("");
  std::istringstream in(test::read_file(dir.file("log")));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_EQ(line.size(), 7 + 1 + long_text.size());
    ASSERT_TRUE(line.rfind("[ravu] ", 0) == 0 || line.rfind("[core] ", 0) == 0) << line.substr(0, 10);
  }
  EXPECT_EQ(count, 1600);
}

TEST(ProcStatus, ValueOfFirstMatchingLine) {
  const std::string status =
      "Name:\tgtest\nUmask:\t0022\nUid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000001000\n"
      "CapEffX:\tother\nEmpty:\n";
  const struct {
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"Uid:", "1000\t1000\t1000\t1000"},
      {"CapEff:", "0000000000001000"},
      {"Cap", "Eff:\t0000000000001000"},  // a key that is only a prefix of a field name
      {"Empty:", ""},
      {"uid:", std::nullopt},
      {"Gid:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(status_value(status, c.key), c.expected) << c.key;
  EXPECT_EQ(status_value("Uid:\t0\xFF\n", "Uid:"), std::nullopt);  // not UTF-8
  auto uid = read_proc_status("Uid:");
  ASSERT_TRUE(uid);
  EXPECT_EQ(uid->substr(0, uid->find('\t')), std::to_string(::getuid()));
}

TEST(FileRead, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_file(dir.file("fifo")).error, EINVAL);  // never blocks on a FIFO
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(read_file(dir.path()).error, EISDIR);
  EXPECT_TRUE(read_file(dir.file("none")).missing());
  dir.write("big", std::string(100, 'a'));
  EXPECT_EQ(read_file(dir.file("big"), 99).error, EFBIG);
  EXPECT_EQ(read_file(dir.file("big"), 100).bytes, std::string(100, 'a'));
}

// A stand-in xdg-open on PATH that records its arguments, one per line.
class OpenUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_ = dir_.file("journal");
    dir_.write("bin/xdg-open",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$XDG_OPEN_JOURNAL.part\"\n"
               "ls /proc/$$/fd > \"$XDG_OPEN_JOURNAL.fds\"\n"
               "mv \"$XDG_OPEN_JOURNAL.part\" \"$XDG_OPEN_JOURNAL\"\n",
               0755);
    env_.set("PATH", dir_.file("bin") + ":/usr/bin:/bin");
    env_.set("XDG_OPEN_JOURNAL", journal_);
  }
  std::string wait_journal() {
    for (int i = 0; i < 500; ++i) {
      struct stat st{};
      if (::stat(journal_.c_str(), &st) == 0) return test::read_file(journal_);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<no journal>";
  }
  TempDir dir_;
  test::EnvGuard env_;
  std::string journal_;
};

std::set<int> open_fds() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  int own = ::dirfd(dir);
  ::closedir(dir);
  fds.erase(own);
  return fds;
}

TEST_F(OpenUrlTest, TargetIsOneArgumentAndNoDescriptorLeaks) {
  // Descriptors the program holds open must not reach the child.
  std::set<int> before = open_fds();
  TempDir logs;
  ASSERT_TRUE(set_log_file(logs.file("log")));
  auto other = spawn_process({"sleep", "5"}, {.pipe_stdin = true, .pipe_stdout = true, .pipe_stderr = true});
  ASSERT_TRUE(other.ok()) << other.error;
  int opened = 0;
  for (int fd : open_fds()) {
    if (before.count(fd)) continue;
    ++opened;
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_EQ(opened, 4);  // the log file and three pipe ends

  const std::string target = "https://example.invalid/a b?x=1&y=$(touch pwned);'\"|*";
  open_url(target);
  EXPECT_EQ(wait_journal(), target + "\n");
  std::set<std::string> fds;
  std::istringstream in(test::read_file(journal_ + ".fds"));
  for (std::string fd; in >> fd;) fds.insert(fd);
  // The shell keeps its script open on a high descriptor of its own.
  for (const auto& fd : fds) EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2" || std::stoi(fd) >= 10) << fd;
  EXPECT_FALSE(std::ifstream(dir_.file("pwned")).good());

  ::kill(other.child.pid, SIGKILL);
  wait_child_thread(other.child);
  set_log_file("");
}

TEST_F(OpenUrlTest, MissingXdgOpenIsLogged) {
  env_.set("PATH", dir_.file("empty"));
  TempDir logs;
  ASSERT_TRUE(set_log_file(logs.file("log")));
  open_url("https://example.invalid/");
  set_log_file("");
  EXPECT_EQ(test::read_file(logs.file("log")),
            "[ravu] xdg-open не запустился: No such file or directory (os error 2)\n");
}

bool gone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;  // reaped, not a zombie
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Reaper, CommandReadingItsInputEndsAndIsReaped) {
  TempDir dir;
  auto started = spawn_process({"sh", "-c", "cat > \"$0\"", dir.file("copied")},
                               {.pipe_stdin = true});
  ASSERT_TRUE(started.ok()) << started.error;
  const std::string number = "1234567890123456";
  ASSERT_EQ(::write(started.child.stdin_fd, number.data(), number.size()), ssize_t(number.size()));
  pid_t pid = started.child.pid;
  reap_child_in_background(started.child);
  EXPECT_TRUE(gone(pid));
  EXPECT_EQ(test::read_file(dir.file("copied")), number);
}

TEST(Reaper, ChildrenGetPipesAndDefaultSignals) {
  auto started = spawn_process({"sh", "-c", "grep SigIgn /proc/self/status; echo err >&2"},
                               {.pipe_stdout = true, .pipe_stderr = true});
  ASSERT_TRUE(started.ok()) << started.error;
  auto read_all = [](int fd) {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
  };
  // The test itself ignores SIGPIPE like the program; the child must not.
  signal(SIGPIPE, SIG_IGN);
  std::string out = read_all(started.child.stdout_fd);
  std::string err = read_all(started.child.stderr_fd);
  EXPECT_EQ(fcntl(started.child.stdout_fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  pid_t pid = started.child.pid;
  wait_child_thread(started.child);
  EXPECT_TRUE(gone(pid));
  EXPECT_EQ(err, "err\n");
  auto at = out.find("SigIgn:");
  ASSERT_NE(at, std::string::npos);
  unsigned long long ignored = std::stoull(out.substr(at + 7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << out;
  EXPECT_EQ(spawn_process({"definitely-not-a-command-here"}).error,
            "No such file or directory (os error 2)");
  EXPECT_FALSE(spawn_process({}).ok());
}

}  // namespace
}  // namespace ravu::desktop
