// The application picker and the connect request against the real core:
// the core scans a fixture tree of desktop entries, the picker shows its two
// applications, one becomes a rule in routing.json, and the connect line
// the stand-in core receives carries it byte for byte.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "app/app_state.h"
#include "app/core_port.h"
#include "app/flows.h"
#include "app/ui_poster.h"
#include "core/core_client.h"
#include "core/core_requests.h"
#include "event_pump.h"
#include "fake_clock.h"
#include "fake_ports.h"
#include "child_process.h"
#include "scoped_env.h"
#include "store/routing.h"
#include "temp_dir.h"

namespace ravu::desktop {
namespace {

using ravu::test::TempDir;

// A file that cannot be opened yields an empty string, because nothing is copied from its buffer.
std::string read_all(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Delayed tasks posted through this host are dropped without running, connection state is
// discarded, and the host never reports shutting down.
class QuietHost : public CoreClientHost {
 public:
  void post_delayed(std::chrono::milliseconds, std::function<void()>) override {}
  void set_connection_state(const std::string &) override {}
  void schedule_reconnect() override {}
  bool shutting_down() const override { return false; }
};

// The real core client behind the logic's port, counting the replies.
class CountingCore final : public CorePort {
 public:
  // The port keeps a reference to the client, so the client must outlive this object, as it does
  // on the test's stack.
  explicit CountingCore(CoreClient &client) : port_(client) {}
  void send_request(const std::string &method, const nlohmann::json &params, Completion done) override {
    // The method name is captured by value because the completion runs after send_request has
    // returned. A reply is counted whether it carries a result or an error.
    port_.send_request(method, params, [this, method, done](const nlohmann::json &r, const std::string &e) {
      ++replies[method];
      if (done) done(r, e);
    });
  }
  bool connected() const override { return port_.connected(); }
  bool start() override { return port_.start(); }
  void shutdown() override { port_.shutdown(); }
  // The number of completed replies per method name; a method never answered reads as 0 through
  // operator[].
  std::map<std::string, int> replies;

 private:
  CoreClientPort port_;
};

// Builds a 16 x 16 opaque PNG in memory, giving the scan a real image file to read for the alpha
// entry's icon.
std::string png_bytes() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(qRgba(30, 160, 90, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// overwrite_existing lets the same name be copied over, and chmod makes the copy executable
// whatever mode copy_file left on it.
void copy_exe(const std::string &from, const std::string &to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0755);
}

TEST(RoutingWithTheCore, ScannedApplicationBecomesARuleAndReachesTheConnectLine) {
  RAVU_REQUIRE_ROOT();
  TempDir tree, core_dir, stand_in_dir;
  // The desktop entries below name these scripts by bare name ("alpha %U", "beta"). The expected
  // rows carry these paths, so the names resolve through the PATH set further down, and the %U
  // field code is not kept in the path.
  const std::string alpha = tree.write("bin/alpha", "#!/bin/sh\n", 0755);
  const std::string beta = tree.write("bin/beta", "#!/bin/sh\n", 0755);
  const std::string icon = tree.write("art/alpha.png", png_bytes());
  // Only alpha has an Icon key, given as an absolute path; this is why beta's row is expected
  // without an icon.
  tree.write("share/applications/alpha.desktop",
             "[Desktop Entry]\nType=Application\nName=alpha tool\nExec=alpha %U\nIcon=" + icon + "\n");
  tree.write("share/applications/beta.desktop", "[Desktop Entry]\nType=Application\nName=Beta\nExec=beta\n");
  tree.write("dirs/.keep", "");
  ravu::test::ScopedEnv env;
  env.set("XDG_DATA_HOME", tree.file("share"));
  env.set("XDG_DATA_DIRS", tree.file("dirs"));
  env.set("HOME", tree.file("home"));
  env.set("PATH", tree.file("bin"));
  // routing.json is written under APPDATA, which is why step 3 reads it from appdata/Ravu Connect.
  env.set("APPDATA", tree.file("appdata"));
  env.set("FAKE_CORE_JOURNAL", stand_in_dir.file("journal"));

  copy_exe(std::string(RAVU_BIN_DIR) + "/ravucore", core_dir.file("ravucore"));
  QuietHost host;
  auto log = [](std::string_view, std::string_view) {};
  CoreClient client(host, qt_ui_poster(), log, core_dir.path());
  ASSERT_TRUE(client.start_core_process());
  // The shared pointer holds the port only; the client it wraps stays on the stack.
  auto core = std::make_shared<CountingCore>(client);

  UiState state;
  UiText text;
  auto window = std::make_shared<test::FakeWindow>();
  AppParts parts;
  parts.ui_state = &state;
  parts.ui_text = &text;
  parts.window = window;
  parts.api = std::make_shared<test::FakeBackend>();
  parts.core = core;
  parts.clock = std::make_shared<test::FakeClock>();
  parts.poster = qt_ui_poster();
  auto app = std::make_shared<AppState>(std::move(parts));
  // Switches the preset off for everywhere mode only; step 5 adds it in selected mode.
  app->routing.all_ru_everywhere = false;
  state.write_page("routing");

  // 1. The panel opens on "apps": the core scans, then lists what runs.
  switch_routing_tab(*app, "apps");
  start_app_scan(*app, true);
  // scan_apps is checked right after scan_running's reply arrives. Its reply must therefore have
  // come in no later than that one, and exactly once.
  ASSERT_TRUE(test::pump_until([&] { return core->replies["scan_running"] == 1; }, std::chrono::seconds(15))) << "no scan_running reply";
  EXPECT_EQ(core->replies["scan_apps"], 1);

  // 2. The two fixture applications, sorted by lower-cased name, one with its icon.
  std::vector<std::pair<std::string, bool>> fixture;
  int alpha_row = -1;
  const auto &rows = state.app_choices().rows();
  for (int i = 0; i < rows.size(); ++i) {
    // Rows outside the fixture tree are ignored, so only the two fixture applications are
    // compared.
    if (!rows[i].exe_path.startsWith(QString::fromStdString(tree.path()))) continue;
    if (rows[i].exe_path.toStdString() == alpha) alpha_row = i;
    fixture.emplace_back(rows[i].name.toStdString(), rows[i].has_icon);
  }
  // "alpha tool" sorts before "Beta" because the comparison is on lower-cased names ("alpha tool"
  // < "beta").
  EXPECT_EQ(fixture, (std::vector<std::pair<std::string, bool>>{{"alpha tool", true}, {"Beta", false}}));
  ASSERT_GE(alpha_row, 0);
  EXPECT_EQ(rows[alpha_row].letter, "A");

  // 3. and 4. Chosen and added: routing.json holds its name and path.
  toggle_app_choice(*app, alpha_row);
  add_rule(*app);
  EXPECT_EQ(app->routing.apps, (std::vector<RoutingApp>{{"alpha tool", alpha}}));
  const std::string saved = read_all(tree.file("appdata/Ravu Connect/routing.json"));
  // Checks the saved layout, not just the values: six spaces of indent, with name written before
  // exe_path in each app object.
  EXPECT_NE(saved.find("\"name\": \"alpha tool\",\n      \"exe_path\": \"" + alpha + "\""), std::string::npos) << saved;
  // load_routing reads the file back from disk, so this shows the saved file round-trips to the
  // same apps.
  EXPECT_EQ(load_routing().apps, app->routing.apps);
  client.shutdown_core();

  // 5. The connect line as a core receives it.
  switch_routing_tab(*app, "sites");
  set_routing_mode(*app, "selected");
  // In selected mode the service rule adds "preset:all_ru", which becomes the only entry of sites
  // in the connect line.
  add_service_rule(*app);
  copy_exe(std::string(RAVU_TEST_DATA_DIR) + "/../core_client/fake_core.py", stand_in_dir.file("ravucore"));
  CoreClient stand_in(host, qt_ui_poster(), log, stand_in_dir.path());
  ASSERT_TRUE(stand_in.start_core_process());
  bool answered = false;
  build_connect_params(stand_in, "vless://id@host.test:443", app->routing.mode, app->routing.apps,
                       effective_sites(app->routing), false,
                       [&](const nlohmann::json &, const std::string &) { answered = true; });
  ASSERT_TRUE(test::pump_until([&] { return answered; }));
  EXPECT_EQ(read_all(stand_in_dir.file("journal")),
            "{\"id\":1,\"method\":\"connect\",\"params\":{\"apps\":[{\"exe_path\":\"" + alpha +
                "\",\"name\":\"alpha tool\"}],\"link\":\"vless://id@host.test:443\",\"mode\":\"selected\","
                "\"reload\":false,\"sites\":[\"preset:all_ru\"]}}\n");
  stand_in.shutdown_core();
}

}  // namespace
}  // namespace ravu::desktop

// Only a root run enters the namespace; a non-empty result from enter_private_netns is treated as
// failure and exits with 2. QCoreApplication is created before the tests so that Qt-posted work
// can be pumped.
int main(int argc, char **argv) {
  // The cores this test starts live in this private network namespace.
  if (::geteuid() == 0 && !ravu::test::enter_private_netns().empty()) return 2;
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
