#include "whole_program.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "program_fixture.h"
#include "temp_dir.h"
#include "window/work_area.h"

namespace ravu::bench {

namespace {

namespace fs = std::filesystem;
using ravu::test::ChildProcess;
using ravu::test::SpawnOptions;
using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// The memory is read this long after the window maps: past the program's
// own malloc_trim 10 s after its start.
constexpr auto kIdle = 12s;

// These aims are only printed beside the headline ratios and are never checked. Start and RSS are
// measured against the floor, and the last aim covers the program plus its children with the real
// core.
constexpr double kStartAim = 1.3, kRssAim = 1.25, kWithCoreAim = 1.6;

// Uses CLOCK_MONOTONIC in milliseconds, the same clock for the spawn time and the map time, so
// their difference is a valid duration.
double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Takes the upper median for an even count: four sorted values give index 2. An empty list gives
// 0, so a variant that never mapped prints 0 ms.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Gives 0 instead of dividing by zero when the floor figure is missing, for example when the
// floor's window never mapped and its Memory stayed zero.
double ratio(double value, double floor) { return floor > 0 ? value / floor : 0; }

// One way of starting something that shows a window.
struct Variant {
  std::string title;
  // Printed as the row label in the "where it goes" table, against the variant piece_row pairs it
  // with.
  std::string piece;  // what it adds to the variant it is compared with
  std::vector<std::string> argv;
  // When true, start() leaves QT_SCALE_FACTOR unset.
  bool program = false;  // the real program: it sets its own scale
  // When false, the child gets DBUS_SESSION_BUS_ADDRESS "disabled:" instead of the private bus.
  bool bus = true;       // the private session bus with the tray watcher, else none
};

struct Memory {
  // Every figure is in KiB as /proc reports it, except threads, which is a count read through the
  // same parser.
  long rss_kib = 0, anon_kib = 0, file_kib = 0, shmem_kib = 0, threads = 0;
  long children_rss_kib = 0;
  std::map<std::string, long> by_mapping;  // resident KiB by what is mapped
  std::map<std::string, int> thread_names;
  // Set only once /proc/<pid>/status could be read; a variant whose window never mapped keeps the
  // default, all zeros.
  bool ok = false;
};

// Splits each line at its first colon and strips leading blanks, so "VmRSS:   12345 kB" becomes
// "VmRSS" → "12345 kB", with the unit kept. A vanished process yields an empty map.
std::map<std::string, std::string> status_fields(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

long kib_field(const std::map<std::string, std::string> &fields, const std::string &name) {
  auto it = fields.find(name);
  // atol stops at the blank before "kB", so "12345 kB" gives 12345. An absent field gives 0.
  return it == fields.end() ? 0 : std::atol(it->second.c_str());
}

// Every process below `root`, found through the parents /proc names.
std::vector<pid_t> descendants(pid_t root) {
  // Builds a parent-to-children map from every /proc/<pid>/stat, then walks it depth-first from
  // root. The result excludes root itself, and zombies are never listed.
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR *proc = opendir("/proc")) {
    while (dirent *entry = readdir(proc)) {
      // Names like "self" or "sys" parse to 0 and are skipped.
      const pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
      std::string stat;
      std::getline(in, stat);
      // The command name in stat is wrapped in parentheses and may itself contain ")" or blanks,
      // so the fields are read after the last ")". A process that exited mid-scan gives an empty
      // line and is skipped.
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      // The +2 skips ") ", leaving the state letter first and the parent pid second.
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (state != "Z") children[parent].push_back(pid);
    }
    closedir(proc);
  }
  std::vector<pid_t> out, todo{root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    for (pid_t child : children[pid]) {
      out.push_back(child);
      todo.push_back(child);
    }
  }
  return out;
}

// The stack pointers of a process's threads, as /proc shows them for
// threads blocked in a system call (all of them, when idle).
std::vector<unsigned long> thread_stack_pointers(pid_t pid) {
  std::vector<unsigned long> out;
  std::error_code ec;
  for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "syscall");
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    if (fields.size() >= 3) out.push_back(std::stoul(fields[fields.size() - 2], nullptr, 16));
  }
  return out;
}

// Resident memory by mapping: files by name, the threads' stacks (found by
// their stack pointers), the rest anonymous.
std::map<std::string, long> smaps_by_mapping(pid_t pid) {
  // Attributes each smaps "Rss:" line to the mapping header above it. An anonymous range that
  // holds a thread's stack pointer counts as a stack. Bracketed names such as "[heap]" stay as
  // they are, and files are summed by base name, so a library's code and data mappings add into
  // one row.
  const std::vector<unsigned long> stack_pointers = thread_stack_pointers(pid);
  std::map<std::string, long> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line, name;
  while (std::getline(in, line)) {
    // A field line such as "Anonymous:" also starts with a hex letter. Only a header has a "-" (in
    // its address range) before its first blank.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream head(line);
      std::string range, perms, offset, dev, inode, path;
      head >> range >> perms >> offset >> dev >> inode;
      // The path is the rest of the line, since it may contain blanks or end in " (deleted)".
      std::getline(head, path);
      path.erase(0, path.find_first_not_of(' '));
      const unsigned long start = std::stoul(range.substr(0, range.find('-')), nullptr, 16);
      const unsigned long end = std::stoul(range.substr(range.find('-') + 1), nullptr, 16);
      const bool stack = std::any_of(stack_pointers.begin(), stack_pointers.end(),
                                     [&](unsigned long sp) { return sp >= start && sp < end; });
      if (path.empty() && stack)
        name = "(thread stacks)";
      else if (path.empty())
        name = "(anonymous: malloc arenas, mmaps)";
      else if (path.starts_with('['))
        name = path;
      else
        name = fs::path(path).filename().string();
    } else if (line.starts_with("Rss:")) {
      // atol skips the blanks after "Rss:" and stops before " kB".
      out[name] += std::atol(line.c_str() + 4);
    }
  }
  return out;
}

// If status cannot be read, it returns at once with ok false. Otherwise children_rss_kib sums
// VmRSS over every descendant, such as a core the program started, and thread_names counts threads
// by their comm, so same-named threads share one entry.
Memory read_memory(pid_t pid) {
  Memory m;
  const auto fields = status_fields(pid);
  if (fields.empty()) return m;
  m.rss_kib = kib_field(fields, "VmRSS");
  m.anon_kib = kib_field(fields, "RssAnon");
  m.file_kib = kib_field(fields, "RssFile");
  m.shmem_kib = kib_field(fields, "RssShmem");
  m.threads = kib_field(fields, "Threads");
  for (pid_t child : descendants(pid)) m.children_rss_kib += kib_field(status_fields(child), "VmRSS");
  m.by_mapping = smaps_by_mapping(pid);
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto &task : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    ++m.thread_names[comm];
  }
  m.ok = true;
  return m;
}

// The X server's map notifications of top-level windows.
class MapWatch {
 public:
  // Selecting SubstructureNotify on the root window delivers a MapNotify for each window mapped
  // directly under the root. On a connection error ok_ stays false, and the destructor still
  // disconnects.
  explicit MapWatch(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    ok_ = true;
  }
  ~MapWatch() { xcb_disconnect(c_); }
  bool ok() const { return ok_; }

  // Throws away queued events so that a map left from an earlier start is not taken for the next
  // one.
  void drain() {
    while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) std::free(event);
  }

  // The time of the next MapNotify of a managed (not override-redirect)
  // window, or nothing after `limit`.
  std::optional<double> next_map(std::chrono::milliseconds limit) {
    const double end = now_ms() + static_cast<double>(limit.count());
    for (;;) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
        // Masking with 0x7F clears the bit that marks events sent by another client, so those
        // count as well. Override-redirect windows such as menus or tooltips are ignored.
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                            !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
        std::free(event);
        if (mapped) return now_ms();
      }
      // The time left is measured afresh after each poll, so a wake with no MapNotify only
      // shortens the remaining wait.
      const double left = end - now_ms();
      if (left <= 0 || xcb_connection_has_error(c_)) return std::nullopt;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left) + 1);
    }
  }

 private:
  xcb_connection_t *c_;
  bool ok_ = false;
};

// The main window's title bar (its two controls drawn as in the form) and
// its navigation column, without the content column.
std::string title_bar_and_navigation() {
  // Returned as one QML text that run() puts after "piece:" in a variant's arguments.
  return "Rectangle { width: 646; height: 45; color: \"#1F2025\"\n"
         "  MouseArea { anchors.fill: parent }\n"
         "  RoundedBox { x: 538; y: 21.5; width: 16; height: 2; viewbox_width: 24.04; viewbox_height: 2;"
         " stroke: \"#B9C2CB\"; stroke_width: 2; commands: \"M0.000713808,1.00026 L24.0423,1.00031\" }\n"
         "  RoundedBox { x: 603; y: 16.5; width: 12; height: 12; viewbox_x: 0.71; viewbox_y: 0.71;"
         " viewbox_width: 17; viewbox_height: 17; stroke: \"#B9C2CB\"; stroke_width: 2;"
         " commands: \"M0.707031,17.707 L17.707,0.707094 M0.707031,0.707031 L17.707,17.707\" } }\n"
         "NavBar { x: 32; y: 67 }";
}

// Members are destroyed in reverse declaration order, so the X connection in watch_ closes before
// xvfb_ goes.
class Bench {
 public:
  explicit Bench(const WholeProgramOptions &o) : o_(o) {}

  // Each check prints why it skips and returns false; run() is only reached when every step,
  // ending with the X connection, succeeded.
  bool set_up() {
    for (const char *tool : {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/status-notifier-watcher"})
      if (!fs::exists(tool)) {
        std::printf("whole program: %s is not installed; skipped\n", tool);
        return false;
      }
    if (::geteuid() != 0) {
      std::printf("whole program: needs root for the network namespaces; skipped\n");
      return false;
    }
    // A display number far from the low ones other X servers on the machine
    // take, some of them in mount namespaces whose lock files are not seen here.
    int number_wanted = 300 + static_cast<int>(::getpid() % 600);
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number_wanted)) ||
           fs::exists("/tmp/.X" + std::to_string(number_wanted) + "-lock"))
      ++number_wanted;
    SpawnOptions x;
    x.program = "/usr/bin/Xvfb";
    // "-displayfd 1" makes Xvfb write the number it actually took to its stdout, which read_line
    // returns. "-noreset" keeps the server state across the many clients that connect and leave.
    x.args = {":" + std::to_string(number_wanted), "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
              std::to_string(o_.screen_width) + "x" + std::to_string(o_.screen_height) + "x24"};
    // Only Xvfb is started with new_netns off.
    x.new_netns = false;
    xvfb_ = std::make_unique<ChildProcess>(x);
    std::optional<std::string> number = xvfb_->read_line(10s);
    if (!number) {
      std::printf("whole program: Xvfb did not start; skipped\n");
      return false;
    }
    display_ = ":" + *number;

    bus_address_ = "unix:path=" + dir_.file("bus");
    bus_ = ravu::desktop::test::start_session_bus(bus_address_);
    // The watcher is started only once the bus is up. A missing bus leaves watcher_ null, so one
    // check covers both.
    if (bus_) watcher_ = ravu::desktop::test::start_tray_watcher(bus_address_);
    if (!watcher_) {
      std::printf("whole program: no session bus with a tray watcher; skipped\n");
      return false;
    }

    // The program finds its core beside itself: one folder per core kind.
    for (auto [folder, core] : {std::pair{"bin-none", std::string()}, std::pair{"bin-standin", o_.stand_in_core},
                                std::pair{"bin-core", o_.core}}) {
      fs::create_directories(dir_.file(folder));
      fs::copy_file(o_.program, dir_.file(std::string(folder) + "/ravu-connect"));
      if (!core.empty()) fs::copy_file(core, dir_.file(std::string(folder) + "/ravucore"));
    }
    // The scale comes from the screen size through work_area_scale; start() gives it to the
    // variants that are not the program, so every variant draws at the same scale.
    scale_ = ravu::desktop::scale_factor_text(ravu::desktop::work_area_scale(
        ravu::desktop::WorkArea{static_cast<uint32_t>(o_.screen_width), static_cast<uint32_t>(o_.screen_height)}));
    watch_ = std::make_unique<MapWatch>(display_);
    return watch_->ok();
  }

  void run() {
    // The order of this list is significant. Variants 1 to 7 each add one piece to the one before,
    // and variants 8 onward are parts of the form measured on variant 2.
    const std::vector<Variant> variants = {
        {"empty QML Window (floor)", "", {o_.floor}},
        {"the same from the bench binary", "the desktop library linked in", {o_.self, "--window", "empty"}},
        {"+ Inter faces registered", "the three Inter faces", {o_.self, "--window", "fonts"}},
        {"+ main window form (welcome)", "the main window's QML and first page", {o_.self, "--window", "welcome"}},
        {"program, no bus, no core", "wiring, init, state files, timers", {dir_.file("bin-none/ravu-connect")},
         true, false},
        {"program, no bus, stand-in core", "the core's start", {dir_.file("bin-standin/ravu-connect")}, true, false},
        {"program, bus + tray, stand-in core", "tray probe (2 gdbus), D-Bus, tray item",
         {dir_.file("bin-standin/ravu-connect")}, true, true},
        {"program, bus + tray, real ravucore", "the real core instead of the stand-in",
         {dir_.file("bin-core/ravu-connect")}, true, true},
        // The form's parts, each alone in the empty window with the faces.
        {"+ title bar and navigation column", "  of which the title bar and navigation column",
         {o_.self, "--window", "piece:" + title_bar_and_navigation()}},
        {"+ the two sign-in panels", "  the two sign-in panels, made when first shown",
         {o_.self, "--window", "piece:AuthPanel { x: 202; y: 45 } AuthPanel { x: 202; y: 45; visible: false }"}},
        {"+ welcome screen", "  of which the welcome screen", {o_.self, "--window", "piece:WelcomeScreen { x: 202; y: 45 }"}},
    };
    // These indices point into variants, so reordering the list means updating them.
    constexpr size_t kFloor = 0, kFonts = 2, kHeadline = 6, kWithCore = 7;

    std::printf("\nwhole program under Xvfb %d x %d (software scene graph, scale %s), each start in its own\n"
                "network namespace; start = fork to the X MapNotify of its window, median of %d interleaved\n"
                "rounds; memory %lld s after the last window mapped, all variants idle side by side (past the\n"
                "program's 10 s start-up trim)\n",
                o_.screen_width, o_.screen_height, scale_.c_str(), o_.rounds,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kIdle).count()));

    // One untimed start of each: page cache, and the program's first-start files.
    for (size_t i = 0; i < variants.size(); ++i) time_start(variants[i], i);
    // One list of timed starts per variant, indexed like variants.
    std::vector<std::vector<double>> starts(variants.size());
    for (int round = 0; round < o_.rounds; ++round)
      for (size_t k = 0; k < variants.size(); ++k) {
        // The order turns each round so that no variant always follows the same one.
        const size_t i = (k + static_cast<size_t>(round)) % variants.size();
        // A start whose window never mapped is left out, so a variant's median may rest on fewer
        // than o_.rounds values.
        if (std::optional<double> ms = time_start(variants[i], i)) starts[i].push_back(*ms);
      }
    // Memory is read in a separate pass, after all timing, so the side-by-side start cannot
    // disturb the timed rounds.
    const std::vector<Memory> memory = idle_memory(variants);

    std::vector<double> start_ms(variants.size());
    for (size_t i = 0; i < variants.size(); ++i) start_ms[i] = median(starts[i]);
    const Memory &floor = memory[kFloor];
    const double floor_start = start_ms[kFloor];
    auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };

    std::printf("%-38s %15s %15s %15s %17s %7s\n", "variant", "start ms", "RSS MiB", "anon MiB",
                "+children MiB", "threads");
    for (size_t i = 0; i < variants.size(); ++i) {
      const Memory &m = memory[i];
      // The "+children" column adds the RSS of every descendant, so the program with its core is
      // compared with the floor plus any children of its own.
      std::printf("%-38s %7.1f (%4.2fx) %7.1f (%4.2fx) %7.1f (%4.2fx) %9.1f (%4.2fx) %7ld\n", variants[i].title.c_str(),
                  start_ms[i], ratio(start_ms[i], floor_start), mib(m.rss_kib),
                  ratio(m.rss_kib, floor.rss_kib), mib(m.anon_kib), ratio(m.anon_kib, floor.anon_kib),
                  mib(m.rss_kib + m.children_rss_kib),
                  ratio(m.rss_kib + m.children_rss_kib, floor.rss_kib + floor.children_rss_kib), m.threads);
    }

    const Memory &head = memory[kHeadline], &with_core = memory[kWithCore];
    std::printf("\nfigures (program with bus, tray and stand-in core; floor beside; aim)\n");
    std::printf("  start to first window mapped  %7.1f ms vs %7.1f ms  %4.2fx  aim <= %.2fx\n", start_ms[kHeadline],
                floor_start, ratio(start_ms[kHeadline], floor_start), kStartAim);
    std::printf("  RSS after idle                %7.1f MiB vs %5.1f MiB %4.2fx  aim <= %.2fx\n", mib(head.rss_kib),
                mib(floor.rss_kib), ratio(head.rss_kib, floor.rss_kib), kRssAim);
    std::printf("  anonymous memory after idle   %7.1f MiB vs %5.1f MiB %4.2fx\n", mib(head.anon_kib),
                mib(floor.anon_kib), ratio(head.anon_kib, floor.anon_kib));
    // The sum of program and core is set against the floor's own RSS alone.
    std::printf("  RSS program + real ravucore   %7.1f MiB vs %5.1f MiB %4.2fx  aim <= %.2fx\n",
                mib(with_core.rss_kib + with_core.children_rss_kib), mib(floor.rss_kib),
                ratio(with_core.rss_kib + with_core.children_rss_kib, floor.rss_kib), kWithCoreAim);

    std::printf("\nwhere it goes: each piece beside the variant before it\n");
    std::printf("  %-44s %10s %10s %10s\n", "piece", "start ms", "RSS KiB", "anon KiB");
    // Signed differences against base: median start time, RSS including children, and anonymous
    // memory.
    auto piece_row = [&](size_t i, size_t base) {
      std::printf("  %-44s %+10.1f %+10ld %+10ld\n", variants[i].piece.c_str(), start_ms[i] - start_ms[base],
                  memory[i].rss_kib + memory[i].children_rss_kib -
                      (memory[base].rss_kib + memory[base].children_rss_kib),
                  memory[i].anon_kib - memory[base].anon_kib);
    };
    // Rows 1 to 7 are each set against their predecessor. Right after row 3, the welcome form,
    // rows 8 onward follow, each set against the faces' variant; their labels start with blanks to
    // show they are parts of row 3.
    for (size_t i = 1; i <= kWithCore; ++i) {
      piece_row(i, i - 1);
      // The form's parts, each measured alone on the faces' variant.
      if (i == kFonts + 1)
        for (size_t part = kWithCore + 1; part < variants.size(); ++part) piece_row(part, kFonts);
    }

    std::printf("\nresident memory of the program (bus, tray, stand-in core) by mapping, beside the floor\n");
    // Maps each name to its program KiB and floor KiB; a mapping present on one side only keeps 0
    // on the other.
    std::map<std::string, std::pair<long, long>> rows;
    for (const auto &[name, kib] : head.by_mapping) rows[name].first = kib;
    for (const auto &[name, kib] : floor.by_mapping) rows[name].second = kib;
    std::vector<std::pair<std::string, std::pair<long, long>>> sorted(rows.begin(), rows.end());
    // Orders rows by how far the program exceeds the floor, largest first.
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
      return a.second.first - a.second.second > b.second.first - b.second.second;
    });
    std::printf("  %-40s %10s %10s %10s\n", "mapping", "program", "floor", "above");
    long shown = 0, rest_program = 0, rest_floor = 0;
    for (const auto &[name, pair] : sorted) {
      const bool stacks = name == "(thread stacks)" || name == "[stack]";
      // Stack rows are always printed. Any other row uses one of 14 slots whether or not it is
      // printed, so an equal row in the first 14 still uses a slot and goes into the "(all other
      // mappings)" total.
      if (stacks || (shown++ < 14 && pair.first != pair.second)) {
        std::printf("  %-40s %10ld %10ld %+10ld\n", name.c_str(), pair.first, pair.second, pair.first - pair.second);
      } else {
        rest_program += pair.first;
        rest_floor += pair.second;
      }
    }
    std::printf("  %-40s %10ld %10ld %+10ld\n", "(all other mappings)", rest_program, rest_floor,
                rest_program - rest_floor);

    std::printf("\nthreads of the program beside the floor's\n");
    for (const auto &[label, m] : {std::pair{"program", &head}, std::pair{"floor", &floor}}) {
      std::printf("  %-8s", label);
      for (const auto &[name, n] : m->thread_names) std::printf(" %s x%d", name.c_str(), n);
      std::printf("\n");
    }
  }

 private:
  // Each variant reuses folder v<index> on every start, so files that the untimed start wrote are
  // already there in the timed rounds.
  std::unique_ptr<ChildProcess> start(const Variant &v, size_t index) {
    const std::string own = dir_.file("v" + std::to_string(index));
    fs::create_directories(own + "/home");
    fs::create_directories(own + "/run");
    ::chmod((own + "/run").c_str(), 0700);
    SpawnOptions o;
    o.program = v.argv.front();
    o.args.assign(v.argv.begin() + 1, v.argv.end());
    o.cwd = own;
    o.set_env = {{"HOME", own + "/home"},
                 {"APPDATA", own + "/home/appdata"},
                 {"XDG_RUNTIME_DIR", own + "/run"},
                 {"RAVU_LOG", own + "/log"},
                 {"RAVU_NO_ELEVATE", "1"},
                 {"LANG", "en_US.UTF-8"},
                 {"QT_QUICK_BACKEND", "software"},
                 {"DISPLAY", display_},
                 {"DBUS_SESSION_BUS_ADDRESS", v.bus ? bus_address_ : "disabled:"}};
    // Clears variables from the calling environment that could change the platform, language,
    // start view or scale. QT_SCALE_FACTOR is then set again only for variants that are not the
    // program.
    o.unset_env = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "RAVU_VIEW", "RAVU_TAB", "LC_ALL", "QT_SCALE_FACTOR"};
    // The program sets its scale from the screen; the others get the same.
    if (!v.program) o.set_env.push_back({"QT_SCALE_FACTOR", scale_});
    return std::make_unique<ChildProcess>(o);
  }

  // Descendants are gathered before the kill, because once the child dies they are reparented and
  // can no longer be found through its pid. Then up to 100 × 10 ms (one second) per descendant is
  // spent waiting until it is gone or a zombie.
  void stop(std::unique_ptr<ChildProcess> child) {
    const std::vector<pid_t> below = descendants(child->pid());
    child->kill_now(SIGKILL);
    for (pid_t pid : below) ::kill(pid, SIGKILL);
    child.reset();
    for (pid_t pid : below)
      for (int i = 0; i < 100 && ::kill(pid, 0) == 0 && status_fields(pid)["State"].front() != 'Z'; ++i)
        std::this_thread::sleep_for(10ms);
  }

  // t0 is taken before the spawn, so fork and exec are included: a spawn at 1000.0 ms and a map at
  // 1312.5 ms give 312.5 ms. The child is stopped whether or not its window mapped.
  std::optional<double> time_start(const Variant &v, size_t index) {
    watch_->drain();
    const double t0 = now_ms();
    std::unique_ptr<ChildProcess> child = start(v, index);
    std::optional<double> mapped = watch_->next_map(20s);
    if (!mapped) std::printf("  %s: no window within 20 s\n%s\n", v.title.c_str(), child->stderr_text().c_str());
    stop(std::move(child));
    if (!mapped) return std::nullopt;
    return *mapped - t0;
  }

  // All variants side by side: each started once its predecessor's window
  // has mapped, all read together after the last one has idled.
  std::vector<Memory> idle_memory(const std::vector<Variant> &variants) {
    // Each start waits up to 20 s for its map before the next one starts, so their start-ups do
    // not overlap.
    std::vector<std::unique_ptr<ChildProcess>> children;
    std::vector<bool> mapped;
    for (size_t i = 0; i < variants.size(); ++i) {
      watch_->drain();
      children.push_back(start(variants[i], i));
      mapped.push_back(watch_->next_map(20s).has_value());
    }
    std::this_thread::sleep_for(kIdle);
    std::vector<Memory> out(variants.size());
    for (size_t i = 0; i < variants.size(); ++i)
      if (mapped[i]) out[i] = read_memory(children[i]->pid());
    for (auto &child : children) stop(std::move(child));
    return out;
  }

  // A const copy of the options, used by every later step.
  const WholeProgramOptions o_;
  ravu::test::TempDir dir_;
  std::string display_, bus_address_, scale_;
  std::unique_ptr<ChildProcess> xvfb_, bus_, watcher_;
  std::unique_ptr<MapWatch> watch_;
};

}  // namespace

void run_whole_program(const WholeProgramOptions &options) {
  Bench bench(options);
  // run() is only called once set_up has printed no skip reason and returned true.
  if (bench.set_up()) bench.run();
}

}  // namespace ravu::bench
