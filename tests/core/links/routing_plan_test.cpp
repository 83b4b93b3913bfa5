#include "vpn/routing_plan.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "child_process.h"
#include "datadir.h"
#include "temp_dir.h"

namespace ravu::core {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Texts = std::vector<std::string>;

RoutingChoice sites_choice(Texts sites, std::string mode = "selected") {
  RoutingChoice c;
  c.mode = std::move(mode);
  c.sites = std::move(sites);
  return c;
}

struct SiteCase {
  Texts sites;
  Texts domains;
  Texts ip_cidrs;
  Texts rule_sets = {};
};

void PrintTo(const SiteCase& c, std::ostream* os) {
  for (const auto& s : c.sites) *os << "[" << s << "]";
}

class SiteTable : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteTable, BecomesDomainsAndBlocks) {
  RoutingPlan plan = build_routing_plan(sites_choice(GetParam().sites));
  EXPECT_EQ(plan.domains, GetParam().domains);
  Texts suffixes;
  for (const auto& d : GetParam().domains) suffixes.push_back("." + d);
  EXPECT_EQ(plan.domain_suffixes, suffixes);
  EXPECT_EQ(plan.ip_cidrs, GetParam().ip_cidrs);
  EXPECT_EQ(plan.rule_set_names, GetParam().rule_sets);
  EXPECT_FALSE(plan.ru_preset);
}

INSTANTIATE_TEST_SUITE_P(
    Sites, SiteTable,
    ::testing::Values(
        SiteCase{{" 10.0.0.1 "}, {}, {"10.0.0.1/32"}},
        SiteCase{{"2001:db8::1"}, {}, {"2001:db8::1/128"}},
        SiteCase{{"::ffff:1.2.3.4"}, {}, {"::ffff:1.2.3.4/128"}},
        SiteCase{{"10.0.0.0/8", "10.0.0.0/8", "2001:DB8::/32", "2001:db8::/32"}, {}, {"10.0.0.0/8", "2001:DB8::/32"}},
        SiteCase{{"0.0.0.0/0", "10.0.0.0/32", "::/0", "::/128"}, {}, {"0.0.0.0/0", "10.0.0.0/32", "::/0", "::/128"}},
        SiteCase{{"010.0.0.1"}, {"010.0.0.1"}, {}},
        SiteCase{{"10.0.0.1/"}, {"10.0.0.1/"}, {}},
        SiteCase{{"..Name.Tld.."}, {"name.tld"}, {}},
        SiteCase{{"Name.tld", "name.TLD"}, {"name.tld"}, {}},
        SiteCase{{"intranet"}, {"intranet"}, {}},
        SiteCase{{"   ", ""}, {}, {}},
        SiteCase{{" preset:all_ru"}, {"preset:all_ru"}, {}},
        // A dotted text is a domain even when it starts with a service key.
        SiteCase{{"telegram.example"}, {"telegram.example"}, {}},
        SiteCase{{"WhatsApp"}, {"whatsapp.com", "whatsapp.net", "wa.me"}, {}, {"whatsapp", "facebook"}},
        SiteCase{{"ВАТСАП", "whatsapp.com"}, {"whatsapp.com", "whatsapp.net", "wa.me"}, {}, {"whatsapp", "facebook"}},
        SiteCase{{"instagram", "facebook"},
                 {"instagram.com", "cdninstagram.com", "ig.me", "instagr.am", "fbcdn.net", "facebook.com", "fb.com",
                  "fb.me", "facebook.net"},
                 {},
                 {"instagram", "facebook"}},
        // Internationalised names in the ASCII form the engine compares.
        SiteCase{{"Пример.РФ", "xn--e1afmkfd.xn--p1ai"}, {"xn--e1afmkfd.xn--p1ai"}, {}},
        SiteCase{{"bücher.example"}, {"xn--bcher-kva.example"}, {}},
        SiteCase{{"example.com\u3002"}, {"example.com"}, {}}));

TEST(RoutingPlan, ServiceNameAddsItsBlocksAndRuleSets) {
  RoutingPlan plan = build_routing_plan(sites_choice({"Телеграм"}));
  EXPECT_EQ(plan.domains.front(), "telegram.org");
  EXPECT_EQ(plan.ip_cidrs.size(), 9u);
  EXPECT_THAT(plan.rule_set_names, ElementsAre("telegram"));
  EXPECT_EQ(find_service("  TG "), find_service("telegram"));
  EXPECT_EQ(find_service("t.me"), nullptr);
  EXPECT_EQ(find_service("no-such-service"), nullptr);
}

TEST(RoutingPlan, AServiceNamedTwiceGivesThePlanOfNamingItOnce) {
  RoutingPlan once = build_routing_plan(sites_choice({"a.example", "telegram", "b.example"}));
  RoutingPlan twice =
      build_routing_plan(sites_choice({"a.example", "telegram", "TG", "b.example", "Телеграм"}));
  EXPECT_EQ(twice.domains, once.domains);
  EXPECT_EQ(twice.domain_suffixes, once.domain_suffixes);
  EXPECT_EQ(twice.ip_cidrs, once.ip_cidrs);
  EXPECT_EQ(twice.rule_set_names, once.rule_set_names);
}

TEST(RoutingPlan, BlocksTheEngineWouldRefuseAreLeftOutWithALogLine) {
  ::testing::internal::CaptureStderr();
  RoutingPlan plan =
      build_routing_plan(sites_choice({"10.0.0.0/99", "10.0.0.0/08", "10.0.0.0/33", "::/129", "::/0128", "1.2.3.4/24"}));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(plan.ip_cidrs, ElementsAre("1.2.3.4/24"));
  EXPECT_THAT(plan.domains, IsEmpty());
  EXPECT_NE(log.find("[vpn] ⚠️ адрес «10.0.0.0/99» пропущен: неверная длина префикса"), std::string::npos) << log;
  EXPECT_NE(log.find("«::/0128»"), std::string::npos) << log;
}

TEST(RoutingPlan, FlagsAndPreset) {
  struct {
    std::string mode;
    bool preset_everywhere, preset_selected;
    bool selected, ru_preset;
  } cases[] = {
      {"selected", false, true, true, true},   {"selected", true, false, true, false},
      {"everywhere", true, false, false, true}, {"everywhere", false, true, false, false},
      {"Selected", false, true, false, false},
  };
  for (const auto& c : cases) {
    RoutingChoice choice;
    choice.mode = c.mode;
    choice.ru_preset_everywhere = c.preset_everywhere;
    choice.ru_preset_selected = c.preset_selected;
    RoutingPlan plan = build_routing_plan(choice);
    EXPECT_EQ(plan.selected, c.selected) << c.mode;
    EXPECT_EQ(plan.ru_preset, c.ru_preset) << c.mode;
    for (const auto* list : {&plan.process_names, &plan.process_paths, &plan.app_dirs, &plan.domains,
                             &plan.domain_suffixes, &plan.ip_cidrs, &plan.rule_set_names})
      EXPECT_THAT(*list, IsEmpty());
  }
}

TEST(RoutingPlan, NormalizePathAndAppDirs) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"/", "/"},         {"", "."},          {"/a//b/./c/", "/a/b/c"}, {"/../a", "/a"},
               {"a/../../b", "../b"}, {"/usr/bin/..", "/usr"}, {"./", "."}, {"../..", "../.."}};
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;

  ::setenv("HOME", "/home/u/", 1);
  for (const char* rejected : {"/", "/usr/bin/", "/usr//local/bin", "/home/u", "/home/./u"})
    EXPECT_FALSE(is_app_dir(rejected)) << rejected;
  for (const char* accepted : {"/home/u/bin", "/opt/viewer", "/usr/lib/x", "rel"})
    EXPECT_TRUE(is_app_dir(accepted)) << accepted;
}

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    saved_home_ = home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("HOME", dir_.file("home").c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_)
      ::setenv("HOME", saved_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  RoutingPlan plan_for(Texts exe_paths) {
    RoutingChoice choice;
    choice.mode = "selected";
    for (auto& p : exe_paths) choice.apps.push_back({"app", p});
    return build_routing_plan(choice);
  }
  test::TempDir dir_;
  std::optional<std::string> saved_home_;
};

TEST_F(HostFixture, ShellWrapperAddsTheProgramItStarts) {
  std::string target = dir_.file("opt/viewer/bin/rlviewer");
  std::string script = dir_.write("usr/bin/rlviewer",
                                  "#!/bin/sh\n# comment\nexec   \nexec -a name /nope\n  exec \"" + target +
                                      "\" --flag \"$@\"\nexec /second\n",
                                  0755);
  RoutingPlan plan = plan_for({script});
  EXPECT_THAT(plan.process_names, ElementsAre("rlviewer"));
  EXPECT_THAT(plan.process_paths, ElementsAre(script, target));
  EXPECT_THAT(plan.app_dirs, ElementsAre(dir_.file("usr/bin"), dir_.file("opt/viewer/bin")));
}

TEST_F(HostFixture, ScriptLinesThatNameNoProgram) {
  struct {
    std::string body;
    std::optional<std::string> target;
  } cases[] = {
      {"#!/bin/sh\nexec -a name /opt/app/run\n", std::nullopt},
      {"#!/bin/sh\nexec env A=1 /opt/app/run\n", std::nullopt},
      {"#!/bin/sh\nexec A=1 -x '/opt/app/run' --flag\n", "/opt/app/run"},
      {"#!/bin/sh\nexec\t/opt/app/run\n", std::nullopt},
      // Words part at any Unicode white space, here a no-break space.
      {"#!/bin/sh\nexec A=1\u00a0/opt/app/run\n", "/opt/app/run"},
      {"#!/bin/sh\nexec relative/run\nexec /opt/app/second\n", "/opt/app/second"},
      {"#!/bin/sh\n#" + std::string(4100, 'x') + "\nexec /opt/app/run\n", std::nullopt},
      {"# not a script\nexec /opt/app/run\n", std::nullopt},
      {"#!", std::nullopt},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string script = dir_.write("s/" + std::to_string(i++) + "/rltool", c.body, 0755);
    RoutingPlan plan = plan_for({script});
    SCOPED_TRACE(c.body.substr(0, 60));
    if (c.target)
      EXPECT_THAT(plan.process_paths, ElementsAre(script, *c.target));
    else
      EXPECT_THAT(plan.process_paths, ElementsAre(script));
  }
}

TEST_F(HostFixture, SymlinkedProgramAddsItsRealPath) {
  std::string real = dir_.write("opt/viewer/rlviewer-bin", "\x7f" "ELF", 0755);
  std::filesystem::create_directories(dir_.file("bin"));
  std::string link = dir_.file("bin/rlviewer");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  RoutingPlan plan = plan_for({link, link});
  EXPECT_THAT(plan.process_names, ElementsAre("rlviewer", "rlviewer-bin"));
  EXPECT_THAT(plan.process_paths, ElementsAre(link, real));
  EXPECT_THAT(plan.app_dirs, ElementsAre(dir_.file("bin"), dir_.file("opt/viewer")));
}

TEST_F(HostFixture, HomeAndSystemDirectoriesNeverBecomeAppDirs) {
  std::string in_home = dir_.write("home/rltool", "x", 0755);
  std::string in_home_bin = dir_.write("home/bin/rltool2", "x", 0755);
  RoutingPlan plan = plan_for({in_home, in_home_bin, "/usr/bin/rl-definitely-not-here", "rlviewer", ""});
  EXPECT_THAT(plan.app_dirs, ElementsAre(dir_.file("home/bin")));
  EXPECT_THAT(plan.process_names,
              ElementsAre("rltool", "rltool2", "rl-definitely-not-here", "rlviewer"));
  EXPECT_THAT(plan.process_paths,
              ElementsAre(in_home, in_home_bin, "/usr/bin/rl-definitely-not-here", "rlviewer"));
}

TEST_F(HostFixture, FifoAmongTheChosenPathsDoesNotStall) {
  std::string fifo = dir_.file("fifo-app");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  RoutingPlan plan = plan_for({fifo});
  EXPECT_THAT(plan.process_paths, ElementsAre(fifo));
}

TEST_F(HostFixture, OwnProgramsContributeNothing) {
  char self[PATH_MAX] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string own_dir = path_parent(self);
  RoutingPlan plan = plan_for({own_dir + "/ravuengine", own_dir + "/RavuCore", "/elsewhere/ravucore"});
  // Cores running on the machine (other tests) may join through the name,
  // after the chosen entries.
  ASSERT_FALSE(plan.process_paths.empty());
  EXPECT_EQ(plan.process_names.front(), "ravucore");
  EXPECT_EQ(plan.process_paths.front(), "/elsewhere/ravucore");
  EXPECT_EQ(std::count(plan.process_paths.begin(), plan.process_paths.end(), own_dir + "/ravuengine"), 0);
}

std::string copy_program(const test::TempDir& dir, const std::string& relative) {
  std::string path = dir.file(relative);
  std::filesystem::create_directories(path_parent(path));
  std::filesystem::copy_file("/bin/sleep", path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

bool wait_for_exe(pid_t pid, const std::string& expected) {
  for (int i = 0; i < 200; ++i) {
    char buf[PATH_MAX] = {};
    ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<size_t>(n)).starts_with(expected)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(HostFixture, RunningProcessOfAChosenNameIsAdded) {
  std::string running = copy_program(dir_, "opt/Tool/RAVUTESTTOOL");
  std::string gone = copy_program(dir_, "opt/Gone/ravutestgone");
  test::SpawnOptions a{.program = running, .args = {"30"}, .new_netns = false};
  test::SpawnOptions b{.program = gone, .args = {"30"}, .new_netns = false};
  test::ChildProcess tool(a);
  test::ChildProcess removed(b);
  ASSERT_TRUE(wait_for_exe(tool.pid(), running));
  ASSERT_TRUE(wait_for_exe(removed.pid(), gone));
  std::filesystem::remove(gone);  // its /proc exe link now ends in " (deleted)"

  RoutingPlan plan = plan_for({"/nowhere/ravutesttool", "/nowhere/RavuTestGone"});
  EXPECT_THAT(plan.process_paths, Contains(running));
  EXPECT_THAT(plan.app_dirs, Contains(dir_.file("opt/Tool")));
  // Names compare under ASCII case folding: the chosen spelling stays.
  EXPECT_THAT(plan.process_names, ElementsAre("ravutesttool", "RavuTestGone"));
  for (const auto& p : plan.process_paths) EXPECT_EQ(p.find("deleted"), std::string::npos) << p;
  EXPECT_THAT(plan.app_dirs, Not(Contains(dir_.file("opt/Gone"))));
}

}  // namespace
}  // namespace ravu::core
