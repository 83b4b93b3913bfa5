#include "hostnet_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "sys/run_command.h"

namespace hostnet {

namespace {

bool g_in_namespace = false;

// Enters the namespaces before the first test, while the process still has
// one thread: namespaces belong to threads, and later threads inherit them.
class NamespaceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::geteuid() != 0) return;
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
    g_in_namespace = static_cast<bool>(ip({"link", "set", "lo", "up"}));
  }
};

[[maybe_unused]] auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new NamespaceEnvironment);

}  // namespace

bool in_private_namespace() { return g_in_namespace; }

::testing::AssertionResult ip(const std::vector<std::string>& args) {
  auto result = ravu::core::run_command("/usr/sbin/ip", args);
  if (result.exited && result.exit_code == 0) return ::testing::AssertionSuccess();
  std::string line = "ip";
  for (const auto& a : args) line += " " + a;
  return ::testing::AssertionFailure() << line << ": " << result.err << result.start_error;
}

BindGuard::BindGuard(const std::string& source, const std::string& target) : target_(target) {
  ok_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

BindGuard::~BindGuard() {
  if (ok_) ::umount2(target_.c_str(), MNT_DETACH);
}

StderrCapture::StderrCapture() {
  int fd = ::open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  saved_ = ::dup(2);
  ::dup2(fd, 2);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  ::dup2(saved_, 2);
  ::close(saved_);
}

std::string StderrCapture::text() const { return ravu::test::read_file(dir_.file("stderr")); }

std::vector<std::string> StderrCapture::messages() const {
  std::vector<std::string> out;
  std::istringstream lines(text());
  std::string line;
  while (std::getline(lines, line)) out.push_back(line.size() > 9 ? line.substr(9) : line);
  return out;
}

std::string fixture_path(const std::string& name) {
  return std::string(RAVU_TEST_DATA_DIR) + "/" + name;
}

std::unique_ptr<ravu::test::ChildProcess> start_fixture(const std::string& script,
                                                        const std::vector<std::string>& args) {
  ravu::test::SpawnOptions options;
  options.program = "/usr/bin/python3";
  options.args = {fixture_path(script)};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.new_netns = false;
  auto process = std::make_unique<ravu::test::ChildProcess>(options);
  auto line = process->read_line(std::chrono::seconds(20));
  if (!line || *line != "ready") {
    ADD_FAILURE() << script << " did not start: " << process->stderr_text();
    return nullptr;
  }
  return process;
}

FakeHttps::FakeHttps(const std::vector<std::pair<std::string, std::string>>& hosts,
                     const std::string& extra_hosts) {
  std::vector<std::string> args = {"--dir", dir_.path()};
  std::string hosts_text = "127.0.0.1 localhost\n";
  std::vector<std::string> addresses;
  for (const auto& [name, address] : hosts) {
    args.insert(args.end(), {"--name", name});
    hosts_text += address + " " + name + "\n";
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
      args.insert(args.end(), {"--listen", address + ":443"});
    }
  }
  dir_.write("hosts", hosts_text + extra_hosts);
  process_ = start_fixture("fake_https.py", args);
}

void FakeHttps::set_routes(const nlohmann::json& routes) const {
  dir_.write("routes.json.new", routes.dump());
  std::rename(dir_.file("routes.json.new").c_str(), dir_.file("routes.json").c_str());
}

std::vector<nlohmann::json> FakeHttps::journal() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.file("journal.jsonl"));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

ravu::core::RoutingPlan plan_names(std::vector<std::string> names) {
  ravu::core::RoutingPlan plan;
  plan.process_names = std::move(names);
  return plan;
}

ravu::core::RoutingPlan plan_paths(std::vector<std::string> paths) {
  ravu::core::RoutingPlan plan;
  plan.process_paths = std::move(paths);
  return plan;
}

ravu::core::RoutingPlan plan_dirs(std::vector<std::string> dirs) {
  ravu::core::RoutingPlan plan;
  plan.app_dirs = std::move(dirs);
  return plan;
}

void without_net_admin(const std::function<void()>& body) {
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~(1u << CAP_NET_ADMIN);
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    body();
  }).join();
}

}  // namespace hostnet
