// DNS-over-HTTPS pre-resolution and the rule-set downloads against fake
// HTTPS servers: the public host names are pointed at loopback addresses
// by a hosts file, and the test's certificate authority is the trust
// store, both bound into the test's own mount namespace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "geo/geo_rulesets.h"
#include "hostnet_support.h"
#include "ravu/build_settings.h"
#include "temp_dir.h"
#include "vpn/dns.h"

using namespace ravu::core;
using namespace std::chrono_literals;
using nlohmann::json;
using ravu::test::TempDir;

namespace {

const std::string kPrimary(ravu::build::kDohPrimaryHost);
const std::string kSecondary(ravu::build::kDohSecondaryHost);

// "host/path" of a mirror base, the fake server's route key.
std::string route_key(std::string_view base, const std::string& file) {
  std::string_view rest = base.substr(base.find("://") + 3);
  return std::string(rest) + file;
}

std::string host_of(std::string_view base) {
  std::string_view rest = base.substr(base.find("://") + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

class HttpsNs : public ::testing::Test {
 protected:
  void start(const std::vector<std::pair<std::string, std::string>>& hosts, const std::string& extra = "") {
    server = std::make_unique<hostnet::FakeHttps>(hosts, extra);
    ASSERT_TRUE(server->ok());
    resolv_ = dir.write("resolv.conf", "nameserver 127.0.0.1\n");
    binds.push_back(std::make_unique<hostnet::BindGuard>(server->hosts_file(), "/etc/hosts"));
    binds.push_back(std::make_unique<hostnet::BindGuard>(resolv_, "/etc/resolv.conf"));
    binds.push_back(
        std::make_unique<hostnet::BindGuard>(server->ca_file(), "/etc/ssl/certs/ca-certificates.crt"));
    for (const auto& b : binds) ASSERT_TRUE(b->ok());
  }
  void TearDown() override {
    binds.clear();
    server.reset();
  }
  std::size_t requests_to(const std::string& host) const {
    std::size_t n = 0;
    for (const auto& r : server->journal()) n += r["host"] == host;
    return n;
  }

  TempDir dir;
  std::string resolv_;
  std::unique_ptr<hostnet::FakeHttps> server;
  std::vector<std::unique_ptr<hostnet::BindGuard>> binds;
};

// ---- pre-resolution ----

json a_record(const std::string& address) {
  return {{"Status", 0},
          {"Answer", json::array({{{"name", "x."}, {"type", 5}, {"TTL", 60}, {"data", "cdn.x."}},
                                  {{"name", "x."}, {"type", 1}, {"TTL", 60}, {"data", address}}})}};
}

class PreresolveNs : public HttpsNs {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_NAMESPACE();
    start({{kPrimary, "127.0.0.2"}, {kSecondary, "127.0.0.3"}},
          "127.0.0.9 sys.example\n::1 only6.example\n");
    server_address_cache().clear();
  }
  void routes(const json& primary, const json& secondary) {
    server->set_routes({{kPrimary + "/resolve", primary}, {kSecondary + "/dns-query", secondary}});
  }
  static json answer(const json& body, double delay = 0) {
    return {{"status", 200}, {"body", body.dump()}, {"delay", delay}};
  }
  std::vector<std::string> resolve(json& outbound, const PreresolveTimings& timings = {}) {
    hostnet::StderrCapture capture;
    preresolve_server(outbound, timings);
    return capture.messages();
  }
  const std::string kWarning = "[vpn] ⚠️ Предразрешение адреса сервера не удалось — ядро попробует само.";
  const PreresolveTimings kQuick{.doh_race = 1000ms, .overall = 3000ms};
};

TEST_F(PreresolveNs, FirstUsableAnswerWinsAndTlsNameIsKept) {
  routes(answer(a_record("198.51.100.4")), {{"hang", true}});
  json outbound = {{"tag", "proxy"}, {"server", "vpn.example"}, {"server_port", 443}, {"tls", {{"enabled", true}}}};
  EXPECT_TRUE(resolve(outbound).empty());
  EXPECT_EQ(outbound["server"], "198.51.100.4");
  EXPECT_EQ(outbound["tls"]["server_name"], "vpn.example");
  bool asked = false;
  for (const auto& r : server->journal())
    if (r["host"] == kPrimary) {
      asked = true;
      EXPECT_EQ(r["path"], "/resolve?name=vpn.example&type=A");
      EXPECT_EQ(r["accept"], "application/dns-json");
    }
  EXPECT_TRUE(asked);
}

TEST_F(PreresolveNs, EmptyFirstAnswerWaitsForTheSecond) {
  routes(answer({{"Status", 0}, {"Answer", json::array({{{"type", 28}, {"data", "2001:db8::1"}}})}}),
         answer(a_record("198.51.100.5"), 1.0));
  json outbound = {{"server", "ab c.example"}};
  const auto start = std::chrono::steady_clock::now();
  resolve(outbound);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_EQ(outbound, (json{{"server", "198.51.100.5"}}));  // no tls made up
  bool encoded = false;
  for (const auto& r : server->journal()) encoded |= r["path"] == "/dns-query?name=ab%20c.example&type=A";
  EXPECT_TRUE(encoded);
}

TEST_F(PreresolveNs, UnusableAnswersFallBackToTheSystemResolver) {
  const json bad_bodies[] = {
      {{"status", 200}, {"body", "<html>not json</html>"}},
      {{"status", 404}, {"body", ""}},
      {{"status", 200}, {"body", R"({"Answer":[{"type":1,"data":"198.51.100.004"}]})"}},
      {{"status", 200}, {"body", R"({"Status":3})"}},
  };
  for (const auto& bad : bad_bodies) {
    SCOPED_TRACE(bad.dump());
    server_address_cache().clear();
    routes(bad, bad);
    json outbound = {{"server", "sys.example"}, {"tls", {{"server_name", "front.example"}}}};
    EXPECT_TRUE(resolve(outbound, kQuick).empty());
    EXPECT_EQ(outbound["server"], "127.0.0.9");
    EXPECT_EQ(outbound["tls"]["server_name"], "front.example");
  }
}

TEST_F(PreresolveNs, SilentResolversAndNoIpv4GiveTheWarning) {
  routes({{"hang", true}}, {{"hang", true}});
  using namespace std::string_literals;
  for (const std::string& host : {"only6.example"s, "unknown.example"s, "sys.example\0.x"s}) {
    json outbound = {{"server", host}, {"tls", {{"enabled", true}}}};
    const json before = outbound;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(resolve(outbound, kQuick), std::vector<std::string>{kWarning}) << host;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms);
    EXPECT_EQ(outbound, before);
  }
}

TEST_F(PreresolveNs, CacheSparesTheLookupFor600Seconds) {
  routes(answer(a_record("198.51.100.6")), answer(a_record("198.51.100.6")));
  json first = {{"server", "cached.example"}};
  resolve(first);
  EXPECT_EQ(first["server"], "198.51.100.6");
  const auto asked = server->journal().size();

  routes({{"status", 500}}, {{"status", 500}});
  json again = {{"server", "cached.example"}};
  resolve(again);
  EXPECT_EQ(again["server"], "198.51.100.6");
  EXPECT_EQ(server->journal().size(), asked);

  const auto now = ServerAddressCache::Clock::now();
  server_address_cache().store("young.example", "192.0.2.1", now - 599s);
  server_address_cache().store("sys.example", "192.0.2.2", now - 600s);
  json young = {{"server", "young.example"}};
  resolve(young);
  EXPECT_EQ(young["server"], "192.0.2.1");
  EXPECT_EQ(server->journal().size(), asked);
  json old = {{"server", "sys.example"}};
  resolve(old, kQuick);
  EXPECT_EQ(old["server"], "127.0.0.9");  // looked up again
  EXPECT_GT(server->journal().size(), asked);
}

TEST_F(PreresolveNs, PooledConnectionsAreCloseOnExec) {
  routes(answer(a_record("198.51.100.8")), answer(a_record("198.51.100.8")));
  json outbound = {{"server", "pool.example"}};
  resolve(outbound);
  ASSERT_EQ(outbound["server"], "198.51.100.8");
  std::this_thread::sleep_for(200ms);  // both look-ups are back in the pool
  const std::string tcp = ravu::test::read_file("/proc/net/tcp");
  int connections = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || !target.starts_with("socket:[")) continue;
    const std::string inode = target.substr(8, target.size() - 9);
    if (tcp.find(" " + inode + " ") == std::string::npos) continue;
    const int fd = std::stoi(entry.path().filename().string());
    ++connections;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
  }
  EXPECT_GT(connections, 0);
}

TEST_F(PreresolveNs, NothingToResolve) {
  routes(answer(a_record("198.51.100.7")), answer(a_record("198.51.100.7")));
  const json outbounds[] = {
      {{"server", "203.0.113.7"}}, {{"server", "2001:db8::1"}}, {{"server", ""}},
      {{"server", 5}},             {{"tag", "proxy"}},          json::array(),
  };
  for (const auto& o : outbounds) {
    json copy = o;
    EXPECT_TRUE(resolve(copy).empty());
    EXPECT_EQ(copy, o);
  }
  EXPECT_TRUE(server->journal().empty());

  json not_object_tls = {{"server", "tls.example"}, {"tls", true}};
  resolve(not_object_tls);
  EXPECT_EQ(not_object_tls, (json{{"server", "198.51.100.7"}, {"tls", true}}));
}

// ---- rule sets ----

class GeoNs : public HttpsNs {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_NAMESPACE();
    start({{host_of(ravu::build::kGeositeMirrors[0]), "127.0.0.4"},
           {host_of(ravu::build::kGeositeMirrors[1]), "127.0.0.5"},
           {host_of(ravu::build::kGeoipMirrors[0]), "127.0.0.4"},
           {host_of(ravu::build::kGeoipMirrors[1]), "127.0.0.5"}});
    ::setenv("APPDATA", dir.file("appdata").c_str(), 1);
    geo_dir = dir.file("appdata/Ravu Connect/geo");
  }
  // Writes a rule-set file `age` old.
  void existing(const std::string& file, const std::string& content, std::chrono::seconds age) {
    std::filesystem::create_directories(geo_dir);
    dir.write("appdata/Ravu Connect/geo/" + file, content);
    const auto when = std::chrono::system_clock::now() - age;
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = std::chrono::system_clock::to_time_t(when);
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, (geo_dir + "/" + file).c_str(), t, 0);
  }
  void both_builtins_fresh() {
    existing("geosite-category-ru.srs", "SRS old site", 3600s);
    existing("geoip-ru.srs", "SRS old ip", 3600s);
  }
  static json srs(std::size_t size) { return {{"status", 200}, {"prefix", "SRS"}, {"size", size}}; }
  std::pair<bool, std::vector<std::string>> update(const std::vector<std::string>& names) {
    hostnet::StderrCapture capture;
    bool updated = geo_update(names);
    return {updated, capture.messages()};
  }
  std::string geo_dir;
};

TEST_F(GeoNs, FreshFilesAreNotFetched) {
  both_builtins_fresh();
  auto [updated, log] = update({});
  EXPECT_FALSE(updated);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(server->journal().empty());
}

TEST_F(GeoNs, MissingFileComesFromTheSecondMirrorAfterA404) {
  existing("geosite-category-ru.srs", "SRS old site", 3600s);
  server->set_routes({{route_key(ravu::build::kGeoipMirrors[1], "geoip-ru.srs"), srs(2047)}});
  auto [updated, log] = update({});
  EXPECT_TRUE(updated);
  EXPECT_EQ(log, std::vector<std::string>{"[geo] 🌍 Гео-данные обновлены: geoip-ru.srs (1 КБ)"});
  const auto journal = server->journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ("https://" + journal[0]["host"].get<std::string>() + journal[0]["path"].get<std::string>(),
            std::string(ravu::build::kGeoipMirrors[0]) + "geoip-ru.srs");
  EXPECT_EQ("https://" + journal[1]["host"].get<std::string>() + journal[1]["path"].get<std::string>(),
            std::string(ravu::build::kGeoipMirrors[1]) + "geoip-ru.srs");
  const std::string stored = ravu::test::read_file(geo_dir + "/geoip-ru.srs");
  EXPECT_EQ(stored.size(), 2047u);
  EXPECT_TRUE(stored.starts_with("SRS"));
  struct stat info {};
  ASSERT_EQ(::stat((geo_dir + "/geoip-ru.srs").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_FALSE(std::filesystem::exists(geo_dir + "/geoip-ru.srs.tmp"));
}

TEST_F(GeoNs, BadBodiesNeverReplaceTheOldFile) {
  const std::string redirect_target = "http://" + host_of(ravu::build::kGeoipMirrors[1]) + "/plain.srs";
  const json bad[] = {
      {{"status", 200}, {"prefix", "SRS"}, {"size", 99}},
      {{"status", 200}, {"prefix", "SRX"}, {"size", 100}},
      {{"status", 200}, {"body", ""}},
      {{"status", 500}, {"prefix", "SRS"}, {"size", 4096}},
      {{"status", 200}, {"prefix", "SRS"}, {"size", 32 * 1024 * 1024 + 1}},
      {{"status", 302}, {"headers", {{"Location", redirect_target}}}},  // https only
  };
  server->set_routes({});
  for (const auto& b : bad) {
    SCOPED_TRACE(b.dump().substr(0, 120));
    existing("geosite-category-ru.srs", "SRS old site", 3600s);
    existing("geoip-ru.srs", "SRS old ip", 8 * 86400s);
    json routes = {{route_key(ravu::build::kGeoipMirrors[0], "geoip-ru.srs"), b},
                   {route_key(ravu::build::kGeoipMirrors[1], "geoip-ru.srs"), b},
                   {host_of(ravu::build::kGeoipMirrors[1]) + "/plain.srs", srs(4096)}};
    server->set_routes(routes);
    auto [updated, log] = update({});
    EXPECT_FALSE(updated);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ravu::test::read_file(geo_dir + "/geoip-ru.srs"), "SRS old ip");
  }
}

TEST_F(GeoNs, SmallestValidBodyAndSizeRoundsDown) {
  existing("geosite-category-ru.srs", "SRS old site", 8 * 86400s);
  server->set_routes({{route_key(ravu::build::kGeositeMirrors[0], "geosite-category-ru.srs"), srs(1023)},
                      {route_key(ravu::build::kGeoipMirrors[0], "geoip-ru.srs"), srs(100)}});
  auto [updated, log] = update({});
  EXPECT_TRUE(updated);
  EXPECT_EQ(log, (std::vector<std::string>{"[geo] 🌍 Гео-данные обновлены: geosite-category-ru.srs (0 КБ)",
                                           "[geo] 🌍 Гео-данные обновлены: geoip-ru.srs (0 КБ)"}));
}

TEST_F(GeoNs, RequestedNamesAreCheckedAndFetchedAsGiven) {
  both_builtins_fresh();
  const std::string longest = std::string(60, 'a') + "-_09";
  existing("geosite-fresh.srs", "SRS fresh", 60s);
  json routes;
  for (const std::string name : {"ok-name_1", "fresh"})
    routes[route_key(ravu::build::kGeositeMirrors[0], "geosite-" + name + ".srs")] = srs(300);
  routes[route_key(ravu::build::kGeositeMirrors[1], "geosite-" + longest + ".srs")] = srs(300);
  server->set_routes(routes);
  auto [updated, log] = update({"Google", "a.b", "a/b", "a b", "", std::string(65, 'a'), "ok-name_1",
                                longest, "ok-name_1", "fresh"});
  EXPECT_TRUE(updated);
  std::vector<std::string> paths;
  for (const auto& r : server->journal()) paths.push_back(r["path"]);
  const std::string site0 = route_key(ravu::build::kGeositeMirrors[0], "");
  const std::string base0 = site0.substr(site0.find('/'));
  const std::string site1 = route_key(ravu::build::kGeositeMirrors[1], "");
  const std::string base1 = site1.substr(site1.find('/'));
  EXPECT_EQ(paths, (std::vector<std::string>{base0 + "geosite-ok-name_1.srs", base0 + "geosite-" + longest + ".srs",
                                             base1 + "geosite-" + longest + ".srs",
                                             base0 + "geosite-ok-name_1.srs"}));
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(ravu::test::read_file(geo_dir + "/geosite-fresh.srs"), "SRS fresh");
}

TEST_F(GeoNs, OverlappingRefreshesRunOneAfterAnother) {
  existing("geosite-category-ru.srs", "SRS old site", 3600s);
  json slow = srs(5000);
  slow["delay"] = 0.5;
  server->set_routes({{route_key(ravu::build::kGeoipMirrors[0], "geoip-ru.srs"), slow}});
  bool first = false, second = false;
  std::thread other([&] { first = geo_update({}); });
  second = geo_update({});
  other.join();
  // The later refresh finds the file fresh instead of writing the same
  // temporary file at the same time.
  EXPECT_NE(first, second);
  EXPECT_EQ(requests_to(host_of(ravu::build::kGeoipMirrors[0])), 1u);
  EXPECT_EQ(ravu::test::read_file(geo_dir + "/geoip-ru.srs").size(), 5000u);
}

TEST_F(GeoNs, UncreatableDirectorySkipsTheDownloads) {
  dir.write("appdata/Ravu Connect", "a file where the directory should be");
  auto [updated, log] = update({"google"});
  EXPECT_FALSE(updated);
  EXPECT_TRUE(server->journal().empty());
}

TEST_F(GeoNs, ThroughTheCore) {
  both_builtins_fresh();
  server->set_routes({{route_key(ravu::build::kGeositeMirrors[0], "geosite-google.srs"), srs(4096)}});
  // The core runs in this test's namespaces, where the fakes live.
  ravu::test::SpawnOptions o;
  o.program = std::string(RAVU_BIN_DIR) + "/ravucore";
  o.new_netns = false;
  o.set_env = {{"APPDATA", dir.file("appdata")}, {"HOME", dir.path()}};
  ravu::test::ChildProcess core(o);
  core.write_line(R"({"id":1,"method":"geo_update","params":{"services":["google","Bad"]}})");
  core.write_line(R"({"id":2,"method":"geo_update","params":null})");
  auto reply = [&](int id) {
    auto line = core.wait_line([&](const std::string& l) { return l.find("\"id\":" + std::to_string(id)) != std::string::npos; },
                               20s);
    return line ? json::parse(*line) : json();
  };
  // Either order of the two replies: each refresh runs alone.
  const json one = reply(1);
  const json two = reply(2);
  EXPECT_EQ(one, (json{{"id", 1}, {"result", {{"updated", true}}}}));
  EXPECT_EQ(two, (json{{"id", 2}, {"result", {{"updated", false}}}}));
  EXPECT_TRUE(core.wait_stderr("[geo] 🌍 Гео-данные обновлены: geosite-google.srs (4 КБ)"));
}

}  // namespace
