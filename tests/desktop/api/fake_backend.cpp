#include "fake_backend.h"

#include <stdexcept>

// Tests of other areas that start this fake name the script themselves.
#ifndef RAVU_FAKE_BACKEND_SCRIPT
#define RAVU_FAKE_BACKEND_SCRIPT RAVU_TEST_DATA_DIR "/fake_backend.py"
#endif

namespace ravu::test {
namespace {

bool is_event(const std::string& line, const char* event) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  return j.is_object() && j.value("event", "") == event;
}

}  // namespace

FakeBackend::FakeBackend() {
  SpawnOptions o;
  o.program = "/usr/bin/python3";
  o.args = {std::string(RAVU_FAKE_BACKEND_SCRIPT), dir_.path(), "www=127.0.0.2", "api=127.0.0.3",
            "evil=127.0.0.4"};
  o.new_netns = false;  // the client under test runs in this process
  child_ = std::make_unique<ChildProcess>(o);
  auto ready = child_->wait_line([](const std::string& l) { return is_event(l, "ready"); },
                                 std::chrono::seconds(20));
  if (!ready) throw std::runtime_error("fake backend did not start: " + child_->stderr_text());
  auto j = nlohmann::json::parse(*ready);
  ports_ = j["ports"];
  ca_file_ = j["ca"].get<std::string>();
}

void FakeBackend::command(nlohmann::json cmd) {
  int n = ++n_;
  cmd["n"] = n;
  child_->write_line(cmd.dump());
  auto ack = child_->wait_line(
      [n](const std::string& l) {
        auto j = nlohmann::json::parse(l, nullptr, false);
        return j.is_object() && j.value("event", "") == "ack" && j.value("n", 0) == n;
      },
      std::chrono::seconds(10));
  if (!ack) throw std::runtime_error("fake backend did not acknowledge: " + child_->stderr_text());
}

void FakeBackend::route(const std::string& listener, const std::string& path, const nlohmann::json& response) {
  command({{"cmd", "route"}, {"listener", listener}, {"path", path}, {"response", response}});
}

void FakeBackend::mode(const std::string& listener, const std::string& mode, const std::string& cert) {
  command({{"cmd", "mode"}, {"listener", listener}, {"mode", mode}, {"cert", cert}});
}

void FakeBackend::clear() { command({{"cmd", "clear"}}); }

std::optional<nlohmann::json> FakeBackend::next_request(std::chrono::milliseconds timeout) {
  auto line = child_->wait_line([](const std::string& l) { return is_event(l, "request"); }, timeout);
  if (!line) return std::nullopt;
  return nlohmann::json::parse(*line);
}

bool FakeBackend::no_request(std::chrono::milliseconds quiet) { return !next_request(quiet).has_value(); }

}  // namespace ravu::test
