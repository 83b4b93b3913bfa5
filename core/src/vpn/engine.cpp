#include "vpn/engine.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"
#include "ravu/spawn.h"
#include "ravu/json_read.h"
#include "ravu/json_write.h"
#include "ravu/unicode.h"
#include "vpn/cleanup_linux.h"
#include "vpn/resolved_linux.h"
#include "vpn/service_state.h"
#include "vpn/supervision.h"
#include "vpn/traffic.h"


namespace ravu::core {
namespace {

constexpr std::size_t kPipeBufferSize = 8192;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

template <class F>
bool start_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    log_vpn(std::string("не удалось запустить поток: ") + e.what());
    return false;
  }
}

// Calls `on_line` for each line of `fd` without its "\n" until the end of
// the stream, a read error, a line that is not UTF-8, or `on_line` saying
// stop. Closes `fd`.
void read_pipe_lines(int fd, const std::function<bool(std::string&)>& on_line) {
  char buf[kPipeBufferSize];
  std::string pending;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0, nl;
    bool go_on = true;
    while (go_on && (nl = pending.find('\n', start)) != std::string::npos) {
      std::string line = pending.substr(start, nl - start);
      start = nl + 1;
      go_on = unicode::is_valid_utf8(line) && on_line(line);
    }
    if (!go_on) {
      ::close(fd);
      return;
    }
    pending.erase(0, start);
  }
  if (!pending.empty() && unicode::is_valid_utf8(pending)) on_line(pending);
  ::close(fd);
}

void forward_engine_reports(int fd, std::shared_ptr<LineChannel> reports) {
  read_pipe_lines(fd, [&](std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return reports->send(std::move(line));
  });
  reports->close_sender();
}

void log_engine_output(int fd) {
  read_pipe_lines(fd, [](std::string& line) {
    // Lines reach here as UTF-8: trailing Unicode white space goes too.
    std::string_view kept = unicode::trim(line);
    line.resize(kept.empty() ? 0 : static_cast<std::size_t>(kept.data() + kept.size() - line.data()));
    write_log_line("[engine] " + line);
    return true;
  });
}

void watch_engine_exit(std::shared_ptr<ServiceState> state, std::uint64_t generation) {
  const auto interval = state->settings.timings.exit_watch_interval;
  for (;;) {
    std::this_thread::sleep_for(interval);
    CancelFlag cancel;
    {
      std::lock_guard lk(state->lock);
      if (state->run_generation != generation || !state->engine) return;
      if (!state->engine->has_exited()) continue;
      state->engine.reset();
      state->control_api.reset();
      cancel = std::move(state->cancel_flag);
      state->cancel_flag.reset();
    }
    if (cancel) cancel->store(true);
    state->cleanup_pending.store(true);
    log_vpn("🛑 Активное соединение с VPN разорвано со стороны ядра Sing-box.");
    state->on_state(0, "");
    return;
  }
}

}  // namespace

EngineHandle::EngineHandle(pid_t pid, int pidfd, int stdin_fd, std::shared_ptr<LineChannel> reports)
    : pid_(pid), pidfd_(pidfd), stdin_fd_(stdin_fd), reports_(std::move(reports)) {}

EngineHandle::EngineHandle(EngineHandle&& other) noexcept
    : pid_(other.pid_),
      pidfd_(std::exchange(other.pidfd_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      reaped_(other.reaped_),
      reports_(std::move(other.reports_)) {
  other.reaped_ = true;
}

EngineHandle::~EngineHandle() {
  close_fd(stdin_fd_);
  close_fd(pidfd_);
  if (reports_) reports_->drop_receiver();
}

bool EngineHandle::has_exited() {
  if (reaped_) return true;
  for (;;) {
    siginfo_t info{};
    int rc = pidfd_ >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG)
                         : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
    if (rc != 0 && errno == EINTR) continue;
    if (rc != 0) return true;
    if (info.si_pid == 0) return false;
    reaped_ = true;
    return true;
  }
}

bool EngineHandle::wait_exit_for(std::chrono::milliseconds limit) {
  if (reaped_) return true;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  }
  std::this_thread::sleep_for(limit);
  return false;
}

void EngineHandle::close_stdin() { close_fd(stdin_fd_); }

bool EngineHandle::write_stdin(std::string_view text) {
  if (stdin_fd_ < 0) return false;
  while (!text.empty()) {
    ssize_t n = ::write(stdin_fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void EngineHandle::kill_and_reap() {
  if (reaped_) return;
  if (pidfd_ >= 0)
    ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  else
    ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

std::optional<StartReport> parse_start_report(std::string_view line, std::string* error) {
  auto result = json::read(line, [](json::Reader& r) {
    StartReport report;
    r.read_record("struct StartReport", {"ok", "kind", "error"}, [&](std::size_t field) {
      switch (field) {
        case 0: report.ok = r.read_bool(); break;
        case 1: report.kind = r.read_string(); break;
        default: report.error = r.read_string(); break;
      }
    });
    return report;
  });
  if (!result.ok()) {
    if (error) *error = result.error;
    return std::nullopt;
  }
  return std::move(*result.value);
}

std::optional<std::string> reload_command_line(const std::string& config_path) {
  if (!unicode::is_valid_utf8(config_path)) return std::nullopt;
  return json::dump_compact(nlohmann::json{{"cmd", "reload"}, {"config", config_path}}) + "\n";
}

std::optional<std::string> own_executable_path() {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> engine_path() {
  auto exe = own_executable_path();
  if (!exe) return std::nullopt;
  auto slash = exe->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return exe->substr(0, slash + 1) + "ravuengine";
}

std::optional<std::string> engine_path_of(const ServiceState& state) {
  if (!state.settings.engine_path.empty()) return state.settings.engine_path;
  return engine_path();
}

void clean_up_orphans(ServiceState& state) {
  cleanup_orphans(state.cleanup_pending, engine_path_of(state));
}

std::optional<StartReport> read_start_report(LineChannel& reports, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    auto line = reports.receive_until(deadline);
    if (!line) return std::nullopt;
    std::string_view trimmed = unicode::trim(*line);
    if (trimmed.empty()) continue;
    std::string error;
    auto report = parse_start_report(trimmed, &error);
    if (!report)
      log_vpn("движок отдал неразборчивый отчёт (" + error + "): " + std::string(trimmed));
    return report;
  }
}

void wait_engine_exit_or_kill(EngineHandle& engine, const ServiceState& state) {
  const auto& t = state.settings.timings;
  engine.close_stdin();
  auto deadline = std::chrono::steady_clock::now() + t.stop_grace;
  // During the core's teardown the stop must end, kill included, before
  // the core exits; otherwise the engine would outlive it.
  const auto teardown = state.teardown_deadline.load();
  if (teardown != std::chrono::steady_clock::time_point{})
    deadline = std::min(deadline, teardown - t.teardown_reserve);
  for (;;) {
    if (engine.has_exited()) return;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // With a process handle the pause ends as soon as the engine does.
    engine.wait_exit_for(std::min(t.stop_poll, left + std::chrono::milliseconds(1)));
  }
  log_vpn("движок не завершился за отведённое время — убиваем");
  engine.kill_and_reap();
}

void kill_remaining_engines(ServiceState& state) {
  std::optional<std::string> path = engine_path_of(state);
  if (!path) return;
  std::size_t killed = kill_leftover_engines(*path);
  if (killed == 0) return;
  log_vpn("движок не завершился за отведённое время — убиваем");
  // Reaped here, so that none is left even as a zombie of ours; whoever
  // else reaps one first leaves ECHILD.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (std::size_t reaped = 0; reaped < killed && std::chrono::steady_clock::now() < until;) {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      ++reaped;
    } else if (pid < 0 && errno != EINTR) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

TunnelAnswer start_engine(const std::shared_ptr<ServiceState>& state, const std::string& config_path,
                          const std::string& secret, std::uint16_t port, const RoutingPlan& plan,
                          const std::string& pinned_resolver) {
  if (state->newer_command_waits()) return {TunnelAnswer::Kind::Superseded, {}};
  const TunnelTimings& t = state->settings.timings;
  auto fail = [&](std::string stage, std::string message) {
    state->cleanup_pending.store(true);
    std::this_thread::sleep_for(t.start_failure_pause);
    return TunnelAnswer{TunnelAnswer::Kind::Failure, {std::move(stage), std::move(message)}};
  };

  std::optional<std::string> path = engine_path_of(*state);
  if (!path) return fail("spawn", "не удалось определить путь к движку");
  struct stat st{};
  if (::stat(path->c_str(), &st) != 0) return fail("spawn", "движок не найден: " + *path);

  // The engine gets its three pipes, default signal handling and no other
  // descriptor: libcurl's internal socket pair, for one, has no close-on-exec.
  SpawnOptions options;
  options.pipe_stdin = options.pipe_stdout = options.pipe_stderr = true;
  SpawnResult started = spawn_process({*path, config_path}, options);
  if (!started.ok())
    return fail("spawn", std::string("движок не запустился: ") +
                             (started.error_code ? std::strerror(started.error_code) : started.error));
  pid_t pid = started.child.pid;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto reports = std::make_shared<LineChannel>();
  EngineHandle engine(pid, pidfd, started.child.stdin_fd, reports);

  int err_fd = started.child.stderr_fd;
  bool readers = start_detached([err_fd] { log_engine_output(err_fd); });
  if (!readers) ::close(err_fd);
  int out_fd = started.child.stdout_fd;
  if (!readers || !start_detached([out_fd, reports] { forward_engine_reports(out_fd, reports); })) {
    ::close(out_fd);  // no reader took it
    wait_engine_exit_or_kill(engine, *state);
    return fail("spawn", "движок не запустился: нет потока для чтения его вывода");
  }

  std::optional<StartReport> report = read_start_report(*reports, t.start_report_wait);
  if (!report) {
    wait_engine_exit_or_kill(engine, *state);
    return fail("start", "движок завершился, не отчитавшись о результате");
  }
  if (!report->ok) {
    wait_engine_exit_or_kill(engine, *state);
    return fail(report->kind.empty() ? "start" : report->kind, report->error);
  }

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t generation = state->next_generation.fetch_add(1);
  {
    std::lock_guard lk(state->lock);
    state->engine.reset();
    state->engine.emplace(std::move(engine));
    state->control_api = ControlApi{secret, make_control_client(), port};
    state->cancel_flag = cancel;
    state->run_generation = generation;
    state->run_secret = secret;
    state->run_port = port;
    state->run_pinned_resolver = pinned_resolver;
  }
  state->on_state(2, std::string(kTunnelUpText));
  log_vpn(kTunnelUpText);

  start_detached([state, generation] { watch_engine_exit(state, generation); });
  start_resolved_revert(cancel);
  if (!pinned_resolver.empty())
    start_detached([pinned_resolver, cancel, state] { watch_system_dns(pinned_resolver, cancel, state); });
  if (!plan.selected)
    start_detached([cancel, state, generation] { run_tunnel_check(cancel, state, generation); });
  start_detached([plan, cancel, t] { run_delayed_resets(plan, cancel, t); });
  return {TunnelAnswer::Kind::Success, {}};
}

void stop_engine(ServiceState& state) {
  std::optional<EngineHandle> engine;
  CancelFlag cancel;
  {
    std::lock_guard lk(state.lock);
    state.control_api.reset();
    if (state.engine) {
      engine.emplace(std::move(*state.engine));
      state.engine.reset();
    }
    cancel = std::move(state.cancel_flag);
    state.cancel_flag.reset();
  }
  if (cancel) cancel->store(true);
  if (engine) {
    wait_engine_exit_or_kill(*engine, state);
    std::this_thread::sleep_for(state.settings.timings.after_stop_pause);
  }
}

}  // namespace ravu::core
