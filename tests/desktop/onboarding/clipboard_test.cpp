// Copying the account number: the X11 owner under Xvfb, read back by the
// real xclip, and the clipboard commands through recording stand-ins.
// Every case runs in a process of its own, so the process-wide X11 client
// starts fresh each time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/flows.h"
#include "app_harness.h"
#include "child_process.h"
#include "event_pump.h"
#include "linux/log.h"
#include "linux/process.h"
#include "linux/x11_clipboard.h"
#include "store/account.h"

namespace ravu::desktop {
namespace {

using test::AppHarness;
using test::pump_for;
using test::pump_until;
using namespace std::chrono_literals;

// kGrouped is kCode split into fours; a successful copy hands this grouped text to the tool.
const std::string kCode = "1234567890123456";
const std::string kGrouped = "1234 5678 9012 3456";


// A directory of stand-ins for wl-copy, xclip and xsel, and the only one on
// PATH: each writes its name, its arguments one a line and all of its input
// to the journal.
struct ClipboardStubs {
  // Each stub is a shell script that appends its entry to the file named by CLIP_JOURNAL. PATH
  // then holds only this directory, so no real copy tool can be found.
  explicit ClipboardStubs(const std::vector<std::string> &present) {
    journal = dir.path() + "/journal";
    for (const std::string &name : present) {
      const std::string path = dir.path() + "/" + name;
      std::ofstream(path) << "#!/bin/sh\n"
                             "{ echo \"== ${0##*/}\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
                             " echo '-- input'; /bin/cat; echo; echo '== end'; } >> \"$CLIP_JOURNAL\"\n";
      ::chmod(path.c_str(), 0755);
    }
    env.set("PATH", dir.path().c_str());
    env.set("CLIP_JOURNAL", journal.c_str());
  }
  // Waits for `n` finished runs and gives the journal.
  std::string runs(int n) {
    // Each finished stub run writes exactly one "== end" marker, so counting markers counts runs.
    // The journal is returned even if the wait timed out, and the comparison then shows what went
    // wrong.
    pump_until([&] {
      const std::string text = ravu::test::read_file(journal);
      int ends = 0;
      // Moving one past each hit keeps find from matching the same marker again.
      for (std::size_t at = 0; (at = text.find("== end", at)) != std::string::npos; ++at) ++ends;
      return ends >= n;
    });
    return ravu::test::read_file(journal);
  }

  ravu::test::TempDir dir;
  ravu::test::ScopedEnv env;
  std::string journal;
};

// Rebuilds the exact text one stub run writes; the script's bare echo after cat adds the newline
// before "== end".
std::string journal_entry(const std::vector<std::string> &argv, const std::string &input) {
  std::string entry = "== " + argv[0] + "\n";
  for (std::size_t i = 1; i < argv.size(); ++i) entry += argv[i] + "\n";
  return entry + "-- input\n" + input + "\n== end\n";
}

struct OrderCase {
  const char *wayland;  // null: unset
  std::vector<std::string> present;
  std::vector<std::string> used;  // argv of the command that runs, empty: none
};

// Makes gtest print each parameter as its environment and stub list.
void PrintTo(const OrderCase &c, std::ostream *out) {
  *out << "WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)") << " stubs:";
  for (const auto &p : c.present) *out << ' ' << p;
}

class CommandOrder : public ::testing::TestWithParam<OrderCase> {};

// DISPLAY is unset so copying cannot take the X11 route and has to pick among the commands on
// PATH.
TEST_P(CommandOrder, FirstCommandThatStartsGetsTheNumberOnItsInputOnly) {
  const OrderCase &c = GetParam();
  AppHarness h;
  h.env.unset("DISPLAY");
  if (c.wayland)
    h.env.set("WAYLAND_DISPLAY", c.wayland);
  else
    h.env.unset("WAYLAND_DISPLAY");
  ClipboardStubs stubs(c.present);
  ravu::test::TempDir logs;
  const std::string log_path = logs.path() + "/ravu.log";
  ASSERT_TRUE(set_log_file(log_path));
  h.app->account.code = kCode;

  copy_account_number(*h.app);
  // With no stub present nothing runs, and the case instead expects a long failure toast and one
  // log line.
  if (c.used.empty()) {
    pump_for(50ms);
    EXPECT_EQ(ravu::test::read_file(stubs.journal), "");
    EXPECT_EQ(h.state.toast_text(), "Не удалось скопировать — перепишите номер вручную");
    EXPECT_TRUE(h.state.toast_long());
    EXPECT_EQ(ravu::test::read_file(log_path), "[ravu] буфер обмена недоступен: нет ни X11, ни wl-copy/xclip/xsel\n");
  } else {
    EXPECT_EQ(stubs.runs(1), journal_entry(c.used, kGrouped));
    EXPECT_EQ(h.state.toast_text(), "Успешно скопировано!");
    EXPECT_FALSE(h.state.toast_long());
    EXPECT_EQ(ravu::test::read_file(log_path), "");
  }
  // Moves logging off the temporary log file before that directory is removed.
  set_log_file("/nonexistent-dir/ravu.log");
}

const std::vector<std::string> kWl{"wl-copy"};
const std::vector<std::string> kXclip{"xclip", "-selection", "clipboard"};
const std::vector<std::string> kXsel{"xsel", "--clipboard", "--input"};

// Builds 3 Wayland settings times 8 stub subsets, 24 cases. Any non-null WAYLAND_DISPLAY, the
// empty string included, puts wl-copy first; unset puts it last. The expected command is the first
// in that order whose stub exists. For example, unset with only wl-copy present gives wl-copy, and
// "wayland-0" with mask 6 gives xclip.
std::vector<OrderCase> order_cases() {
  std::vector<OrderCase> cases;
  for (const char *wayland : {"wayland-0", "", static_cast<const char *>(nullptr)}) {
    const std::vector<std::vector<std::string>> order =
        wayland ? std::vector{kWl, kXclip, kXsel} : std::vector{kXclip, kXsel, kWl};
    for (int mask = 0; mask < 8; ++mask) {
      OrderCase c{wayland, {}, {}};
      if (mask & 1) c.present.push_back("wl-copy");
      if (mask & 2) c.present.push_back("xclip");
      if (mask & 4) c.present.push_back("xsel");
      for (const auto &argv : order)
        if (c.used.empty() && std::find(c.present.begin(), c.present.end(), argv[0]) != c.present.end())
          c.used = argv;
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandOrder, ::testing::ValuesIn(order_cases()));

// An empty number is still piped to the tool, as the empty input, and the copy counts as a
// success.
TEST(Copy, WithoutANumberCopiesTheEmptyText) {
  AppHarness h;
  h.env.unset("DISPLAY");
  h.env.unset("WAYLAND_DISPLAY");
  ClipboardStubs stubs({"xclip"});
  copy_account_number(*h.app);
  EXPECT_EQ(stubs.runs(1), journal_entry(kXclip, ""));
  EXPECT_EQ(h.state.toast_text(), "Успешно скопировано!");
}

// Xvfb on a display it picks itself, stopped by its pid.
struct Xvfb {
  // With -displayfd 1, Xvfb picks a free display and prints its number on stdout. That number
  // becomes ":N"; if nothing is printed within 10 s, display stays empty and the tests assert on
  // it.
  Xvfb() {
    ravu::test::SpawnOptions options;
    options.program = "/usr/bin/Xvfb";
    options.args = {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"};
    options.set_env = {{"PATH", "/usr/bin:/bin"}};  // its keymap compiler
    options.new_netns = false;
    process.emplace(options);
    if (std::optional<std::string> line = process->read_line(10s)) display = ":" + *line;
  }
  std::optional<ravu::test::ChildProcess> process;
  std::string display;
};

// The real xclip, reading the clipboard as any other program would.
std::string read_clipboard(const std::string &display) {
  ravu::test::ScopedEnv env{{"DISPLAY", display.c_str()}};
  ravu::SpawnOptions options;
  options.pipe_stdout = true;
  options.null_stdin = true;
  ravu::SpawnResult started = ravu::spawn_process({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, options);
  if (!started.ok()) return "(xclip did not start)";
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(started.child.stdout_fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ravu::desktop::wait_child_thread(started.child);
  return out;
}

// The app owns the selection, another xclip takes it over, and a second copy takes it back. The
// other xclip then exits, and the empty journal shows that no copy command was used.
TEST(X11Clipboard, OwnsTheSelectionAndTakesItBackAfterAnotherProgram) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xclip", X_OK) != 0)
    GTEST_SKIP() << "Xvfb or xclip is not installed";
  Xvfb x;
  ASSERT_FALSE(x.display.empty());
  AppHarness h;
  h.env.set("DISPLAY", x.display.c_str());
  ClipboardStubs stubs({"wl-copy", "xclip", "xsel"});  // must stay unused
  h.app->account.code = kCode;

  copy_account_number(*h.app);
  EXPECT_EQ(h.state.toast_text(), "Успешно скопировано!");
  EXPECT_EQ(read_clipboard(x.display), kGrouped);

  // Another program takes the selection; it keeps it until it loses it.
  ravu::test::SpawnOptions other;
  other.program = "/usr/bin/xclip";
  other.args = {"-quiet", "-selection", "clipboard", "-i"};
  other.set_env = {{"DISPLAY", x.display}};
  other.new_netns = false;
  ravu::test::ChildProcess taker(other);
  taker.write("someone else");
  taker.close_stdin();
  // Polls for up to 10 s because the other xclip claims the selection on its own schedule.
  ASSERT_TRUE(pump_until([&] { return read_clipboard(x.display) == "someone else"; }, 10s));

  copy_account_number(*h.app);
  EXPECT_EQ(read_clipboard(x.display), kGrouped);
  EXPECT_TRUE(taker.wait_exit(5s).has_value());  // it lost the selection to us
  EXPECT_EQ(ravu::test::read_file(stubs.journal), "");
}

// The first copy finds no X server and falls back to the xclip stub. The second copy, now with a
// live Xvfb, still uses the stub, and the real clipboard stays empty, so the choice holds for the
// rest of the process.
TEST(X11Clipboard, NoServerAtTheFirstCopyMeansCommandsForTheRestOfTheRun) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xclip", X_OK) != 0)
    GTEST_SKIP() << "Xvfb or xclip is not installed";
  AppHarness h;
  h.env.set("DISPLAY", ":59173");  // nothing listens there
  h.env.unset("WAYLAND_DISPLAY");
  ClipboardStubs stubs({"xclip"});
  h.app->account.code = kCode;
  copy_account_number(*h.app);
  EXPECT_EQ(stubs.runs(1), journal_entry(kXclip, kGrouped));

  Xvfb x;
  ASSERT_FALSE(x.display.empty());
  h.env.set("DISPLAY", x.display.c_str());
  copy_account_number(*h.app);
  EXPECT_EQ(stubs.runs(2), journal_entry(kXclip, kGrouped) + journal_entry(kXclip, kGrouped));
  EXPECT_EQ(read_clipboard(x.display), "");
}

// Once a run throws, the lock returns false without calling later steps, so runs stays at 1.
TEST(FailFastLock, AHolderThatThrewSkipsEveryLaterStep) {
  FailFastLock lock;
  int runs = 0;
  EXPECT_TRUE(lock.run([&] { return ++runs > 0; }));
  EXPECT_FALSE(lock.run([&]() -> bool { throw std::runtime_error("broken display"); }));
  EXPECT_FALSE(lock.run([&] { return ++runs > 0; }));
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace ravu::desktop
