/*
 * Gives each TunnelCore its own temporary directory, copies the core program (and optionally the
 * engine) into it, and starts the core through CoreHarness. The core runs with a narrowed
 * environment and a fixture resolv.conf bound over /etc/resolv.conf. Requests get increasing ids
 * from next_id_ and are sent one at a time through the harness or as one newline-delimited write;
 * replies and events come back as JSON, or null when none arrives in time. Tests read and poll the
 * journal file named by STANDIN_JOURNAL, and the destructor uses its "pid " lines to kill leftover
 * engines before removing the directory.
 */
#include "core_fixture.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "temp_dir.h"

namespace ravu::test {
namespace {

namespace fs = std::filesystem;

// An empty parent falls back to TMPDIR, then to /tmp when that is unset or empty. mkdtemp fills in
// the XXXXXX in pattern's own buffer, so the returned string is the created path; a failure
// throws.
std::string make_fixture_dir(const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  fs::create_directories(base);
  std::string pattern = base + "/ravu-tunnel-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + base);
  return pattern;
}

// Overwrites any earlier copy and sets mode 0755 so that the copied program can be executed.
void copy_program(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

// Builds params holding link, mode and reload, with the apps and sites lists left empty.
nlohmann::json connect_params(const std::string& link, const std::string& mode, bool reload) {
  return {{"link", link}, {"mode", mode}, {"apps", nlohmann::json::array()},
          {"sites", nlohmann::json::array()}, {"reload", reload}};
}

TunnelCore::TunnelCore(TunnelOptions options) : dir_(make_fixture_dir(options.parent_dir)) {
  copy_program(RAVUCORE_PATH, core_path());
  if (options.with_engine) copy_program(STANDIN_ENGINE_PATH, engine_path());
  fs::create_directories(dir_ + "/path");
  // The core sees this file in place of /etc/resolv.conf through the bind set below.
  std::ofstream(dir_ + "/resolv.conf") << "# fixture\nnameserver 192.0.2.53\n";
  CoreOptions core;
  core.bin_dir = dir_;
  core.unset_env = {"APPIMAGE", "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                    "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "RAVU_ENGINE_LOG"};
  // No resolvectl on an empty PATH.
  core.env = {{"PATH", dir_ + "/path"}, {"STANDIN_JOURNAL", dir_ + "/journal"}};
  // Caller entries are appended after the fixture's own environment and binds.
  for (auto& kv : options.env) core.env.push_back(kv);
  core.binds = {{dir_ + "/resolv.conf", "/etc/resolv.conf"}};
  for (auto& b : options.binds) core.binds.push_back(b);
  core.in_child = options.in_child;
  core_ = std::make_unique<CoreHarness>(core);
}

TunnelCore::~TunnelCore() {
  // The core is stopped first, so the journal is scanned only after it is gone.
  core_.reset();
  // An engine that ignores the end of its input outlives a killed core.
  for (const auto& pid_text : journal_values("pid ")) {
    std::error_code ec;
    // A pid is killed only when /proc shows it still runs the copied engine, so a reused pid is
    // left alone; a read error skips that pid.
    auto exe = fs::read_symlink("/proc/" + pid_text + "/exe", ec);
    if (!ec && exe.string() == engine_path()) ::kill(static_cast<pid_t>(std::stol(pid_text)), SIGKILL);
  }
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(dir_, ec);
}

std::uint64_t TunnelCore::send(const std::string& method, const nlohmann::json& params) {
  std::uint64_t id = next_id_++;
  core_->send(id, method, params);
  return id;
}

// Ids are reserved in order, and all requests reach the process in a single write instead of one
// core_->send call each.
std::vector<std::uint64_t> TunnelCore::send_batch(
    const std::vector<std::pair<std::string, nlohmann::json>>& requests) {
  std::vector<std::uint64_t> ids;
  std::string bytes;
  for (const auto& [method, params] : requests) {
    ids.push_back(next_id_++);
    bytes += nlohmann::json{{"id", ids.back()}, {"method", method}, {"params", params}}.dump() + "\n";
  }
  process().write(bytes);
  return ids;
}

// Returns null JSON when the harness gives no reply within limit.
nlohmann::json TunnelCore::reply(std::uint64_t id, std::chrono::milliseconds limit) {
  return core_->reply(id, limit).value_or(nlohmann::json());
}

nlohmann::json TunnelCore::call(const std::string& method, const nlohmann::json& params,
                                std::chrono::milliseconds limit) {
  return reply(send(method, params), limit);
}

// Accepts the first event of any kind, or returns null when none arrives in time.
nlohmann::json TunnelCore::next_event(std::chrono::milliseconds limit) {
  return core_->event([](const nlohmann::json&) { return true; }, limit).value_or(nlohmann::json());
}

// Reads the whole file afresh on each call; a missing file gives an empty list.
std::vector<std::string> TunnelCore::journal() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ + "/journal");
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// rfind at position 0 tests for a prefix. For example, "pid 1234" with prefix "pid " yields
// "1234".
std::vector<std::string> TunnelCore::journal_values(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& line : journal())
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

// Polls every 10 ms for an exact line match. The journal is read at least once, even with a zero
// limit.
bool TunnelCore::wait_journal(const std::string& line, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (const auto& l : journal())
      if (l == line) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace ravu::test
