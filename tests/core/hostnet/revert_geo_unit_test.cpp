// The resolvectl revert with a recording stand-in, the search for it on
// PATH, helper commands, and the rule-set names and freshness.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

#include "geo/geo_rulesets.h"
#include "hostnet_support.h"
#include "sys/run_command.h"
#include "temp_dir.h"
#include "vpn/resolved_linux.h"

using namespace ravu::core;
using namespace std::chrono_literals;
using ravu::test::TempDir;

namespace {

constexpr RevertSchedule kFast{50ms, 100ms, 150ms};

class ResolvedRevert : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RESOLVECTL_STATE", state.path().c_str(), 1);
    command = hostnet::fixture_path("resolvectl");
  }
  std::vector<std::string> journal() const {
    std::vector<std::string> lines;
    std::string text = ravu::test::read_file(state.file("journal"));
    std::size_t start = 0;
    while (start < text.size()) {
      auto end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  std::vector<std::string> run(const RevertSchedule& schedule = kFast) {
    hostnet::StderrCapture capture;
    revert_resolved_dns(command, cancel, schedule);
    return capture.messages();
  }
  TempDir state;
  std::string command;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
};

const std::string kSummary =
    "[vpn] Снята DNS-регистрация ravutun в systemd-resolved (защита от петли системного резолва).";

TEST_F(ResolvedRevert, RevertsOnceAndSummarisesOnce) {
  state.write("dns", "10.9.0.1 fd00::1");
  auto log = run();
  EXPECT_EQ(journal(), (std::vector<std::string>{"dns ravutun", "revert ravutun", "dns ravutun",
                                                 "dns ravutun"}));
  EXPECT_EQ(log, std::vector<std::string>{kSummary});
}

TEST_F(ResolvedRevert, NoServersNoRevert) {
  for (const char* listing : {"", "   \t"}) {
    SCOPED_TRACE(std::string("servers: '") + listing + "'");
    std::filesystem::remove(state.file("journal"));
    if (*listing) state.write("dns", listing);
    auto log = run();
    EXPECT_EQ(journal(), std::vector<std::string>(3, "dns ravutun"));
    EXPECT_TRUE(log.empty());
  }
}

TEST_F(ResolvedRevert, FailingQueryIsSilent) {
  state.write("dns", "10.9.0.1");
  state.write("dns_exit", "1");
  auto log = run();
  EXPECT_EQ(journal(), std::vector<std::string>(3, "dns ravutun"));
  EXPECT_TRUE(log.empty());
}

TEST_F(ResolvedRevert, FailingRevertWarnsWithTrimmedErrorAndRetries) {
  state.write("dns", "10.9.0.1");
  state.write("revert_exit", "1");
  state.write("revert_err", "  Failed to revert interface configuration: Access denied\n\n");
  auto log = run();
  EXPECT_EQ(journal().size(), 6u);
  const std::string warning =
      "[vpn] ⚠️ Не удалось снять DNS-регистрацию ravutun в systemd-resolved: Failed to revert "
      "interface configuration: Access denied";
  EXPECT_EQ(log, std::vector<std::string>(3, warning));
}

TEST_F(ResolvedRevert, RevertThatCannotStartWarnsWithTheReason) {
  // The query runs from a copy that is removed before the revert starts.
  TempDir bin;
  const std::string copy = bin.file("resolvectl");
  const std::string script = std::string("#!/bin/sh\necho \"$*\" >> '") + state.file("journal") +
                             "'\nrm -f '" + copy + "'\necho 'Link 9 (ravutun): 10.0.0.1'\n";
  bin.write("resolvectl", script, 0755);
  command = copy;
  auto log = run({10ms, 10ms, 10ms});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "[vpn] ⚠️ Не удалось снять DNS-регистрацию ravutun в systemd-resolved: No such file or "
            "directory (os error 2)");
}

TEST_F(ResolvedRevert, CancelEndsWithoutSummary) {
  state.write("dns", "10.9.0.1");
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    cancel->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  auto log = run({50ms, 5000ms, 5000ms});
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_EQ(journal(), (std::vector<std::string>{"dns ravutun", "revert ravutun"}));
  EXPECT_TRUE(log.empty());
}

TEST_F(ResolvedRevert, AlreadyCancelledRunsNothing) {
  cancel->store(true);
  EXPECT_TRUE(run().empty());
  EXPECT_FALSE(std::filesystem::exists(state.file("journal")));
}

TEST(ResolvectlSearch, OnlyAbsoluteDirectoriesAndRegularFiles) {
  TempDir dir;
  dir.write("good/resolvectl", "#!/bin/sh\n", 0755);
  dir.write("plain/resolvectl", "not executable", 0644);
  std::filesystem::create_directories(dir.file("isdir/resolvectl"));
  std::filesystem::create_directories(dir.file("link"));
  std::filesystem::create_symlink(dir.file("good/resolvectl"), dir.file("link/resolvectl"));
  std::filesystem::create_directories(dir.file("cwd"));
  dir.write("cwd/resolvectl", "#!/bin/sh\n", 0755);
  struct Case {
    std::string path;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {dir.file("good"), dir.file("good/resolvectl")},
      {dir.file("good") + "/", dir.file("good/resolvectl")},
      {dir.file("isdir") + ":" + dir.file("good"), dir.file("good/resolvectl")},
      {dir.file("plain") + ":" + dir.file("good"), dir.file("plain/resolvectl")},
      {dir.file("link"), dir.file("link/resolvectl")},
      {dir.file("none"), std::nullopt},
      {"", std::nullopt},
      // The working directory holds one, but empty and relative entries
      // must not find it.
      {":" + dir.file("none"), std::nullopt},
      {dir.file("none") + "::.:cwd", std::nullopt},
  };
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.file("cwd"));
  for (const auto& c : cases) EXPECT_EQ(find_resolvectl(c.path.c_str()), c.found) << c.path;
  EXPECT_EQ(find_resolvectl(nullptr), std::nullopt);
  std::filesystem::current_path(old_cwd);
}

TEST(ResolvectlSearch, StartsTheRevertOnlyWhenFound) {
  TempDir state;
  ::setenv("RESOLVECTL_STATE", state.path().c_str(), 1);
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  ::setenv("PATH", state.path().c_str(), 1);
  EXPECT_FALSE(start_resolved_revert(cancel));
  ::setenv("PATH", (std::string(RAVU_TEST_DATA_DIR) + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_TRUE(start_resolved_revert(cancel));
  ::setenv("PATH", saved.c_str(), 1);
  // The first attempt comes after 0.5 s.
  for (int i = 0; i < 40 && !std::filesystem::exists(state.file("journal")); ++i)
    std::this_thread::sleep_for(50ms);
  cancel->store(true);
  EXPECT_EQ(ravu::test::read_file(state.file("journal")), "dns ravutun\n");
  std::this_thread::sleep_for(200ms);  // the thread sees the flag and ends
}

TEST(RunCommand, OutputStatusAndLimits) {
  auto ok = run_command("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
  EXPECT_TRUE(ok.started && ok.exited);
  EXPECT_EQ(ok.exit_code, 3);
  EXPECT_EQ(ok.out, "out\n");
  EXPECT_EQ(ok.err, "err\n");

  auto missing = run_command("/nonexistent/resolvectl", {});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.start_error, "No such file or directory (os error 2)");

  const auto start = std::chrono::steady_clock::now();
  auto slow = run_command("/bin/sleep", {"30"}, 300ms);
  EXPECT_TRUE(slow.started);
  EXPECT_FALSE(slow.exited);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // A descriptor someone opened without close-on-exec stays behind.
  const int stray = ::dup2(::open("/dev/null", O_RDONLY), 77);
  auto probe = run_command("/bin/sh", {"-c", "test -e /proc/self/fd/77 && echo leaked || echo clean"});
  ::close(stray);
  EXPECT_EQ(probe.out, "clean\n");

  auto stdin_empty = run_command("/bin/cat", {});
  EXPECT_TRUE(stdin_empty.exited);
  EXPECT_EQ(stdin_empty.out, "");
}

TEST(GeoRuleSets, Names) {
  const std::pair<std::string, bool> cases[] = {
      {"category-ru", true},
      {"google", true},
      {"a_b-9", true},
      {std::string(64, 'z'), true},
      {std::string(65, 'z'), false},
      {"", false},
      {"Google", false},
      {"a.b", false},
      {"a/b", false},
      {"a b", false},
      {"..", false},
      {"é", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(is_rule_set_name(name), ok) << name;
}

TEST(GeoRuleSets, Freshness) {
  TempDir dir;
  const std::string path = dir.write("geoip-ru.srs", "SRS");
  const auto now = std::chrono::system_clock::now();
  auto set_mtime = [&](std::chrono::system_clock::time_point when) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const std::pair<std::chrono::system_clock::duration, bool> ages[] = {
      {0s, true},
      {604799s + 500ms, true},
      {604800s, false},
      {604800s + 1s, false},
      {-3600s, true},  // dated in the future
      {-(604800s * 2), true},
  };
  for (auto [age, fresh] : ages) {
    set_mtime(now - age);
    EXPECT_EQ(is_fresh_file(path, now), fresh)
        << std::chrono::duration_cast<std::chrono::milliseconds>(age).count() << " ms";
  }
  EXPECT_FALSE(is_fresh_file(dir.file("missing.srs"), now));
}

}  // namespace
