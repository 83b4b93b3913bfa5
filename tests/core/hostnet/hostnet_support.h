// Helpers of the host-networking tests: a private network and mount
// namespace for the whole test process, stderr capture, and the fixtures.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "vpn/routing_plan.h"
#include "temp_dir.h"

namespace hostnet {

// True once the process runs in its own network and mount namespace (the
// environment sets it up before the first test; root only).
bool in_private_namespace();

#define REQUIRE_PRIVATE_NAMESPACE()                                                     \
  do {                                                                                  \
    RAVU_REQUIRE_ROOT();                                                                \
    if (!::hostnet::in_private_namespace())                                             \
      GTEST_SKIP() << "could not enter a private network and mount namespace";          \
  } while (0)

// Runs /usr/sbin/ip with `args`; false (with the output in the failure
// message) when it fails.
::testing::AssertionResult ip(const std::vector<std::string>& args);

// Binds `source` over `target` for the rest of the test (undone by the
// returned guard).
class BindGuard {
 public:
  BindGuard(const std::string& source, const std::string& target);
  ~BindGuard();
  BindGuard(const BindGuard&) = delete;
  BindGuard& operator=(const BindGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string target_;
  bool ok_ = false;
};

// Everything written to fd 2 while it lives.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string text() const;
  // Log messages without their time stamps.
  std::vector<std::string> messages() const;

 private:
  ravu::test::TempDir dir_;
  int saved_ = -1;
};

// A python fixture started in our namespace; waits for its "ready" line.
std::unique_ptr<ravu::test::ChildProcess> start_fixture(const std::string& script,
                                                        const std::vector<std::string>& args);

// The fake HTTPS server on 127.0.0.x:443 with a certificate for `names`.
class FakeHttps {
 public:
  // `hosts`: name -> loopback address; each address gets a listener.
  // `extra_hosts`: more lines for the hosts file.
  explicit FakeHttps(const std::vector<std::pair<std::string, std::string>>& hosts,
                     const std::string& extra_hosts = "");
  void set_routes(const nlohmann::json& routes) const;
  std::vector<nlohmann::json> journal() const;
  std::string ca_file() const { return dir_.file("ca.crt"); }
  std::string hosts_file() const { return dir_.file("hosts"); }
  bool ok() const { return process_ != nullptr; }

 private:
  ravu::test::TempDir dir_;
  std::unique_ptr<ravu::test::ChildProcess> process_;
};

std::string fixture_path(const std::string& name);

// Plans with only one of the three application lists.
ravu::core::RoutingPlan plan_names(std::vector<std::string> names);
ravu::core::RoutingPlan plan_paths(std::vector<std::string> paths);
ravu::core::RoutingPlan plan_dirs(std::vector<std::string> dirs);

// Runs `body` on a thread without CAP_NET_ADMIN in its effective set
// (capabilities belong to threads).
void without_net_admin(const std::function<void()>& body);

}  // namespace hostnet
