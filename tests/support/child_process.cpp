#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ravu::test {
namespace {

[[noreturn]] void child_fail(const char* what) {
  std::string msg = std::string("child setup failed: ") + what + ": " + std::strerror(errno) + "\n";
  (void)!::write(2, msg.data(), msg.size());
  _exit(127);
}

}  // namespace

const char* bring_loopback_up() {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "socket";
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  const char* failed = nullptr;
  if (::ioctl(s, SIOCGIFFLAGS, &ifr) < 0) {
    failed = "SIOCGIFFLAGS";
  } else {
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (::ioctl(s, SIOCSIFFLAGS, &ifr) < 0) failed = "SIOCSIFFLAGS";
  }
  const int saved = errno;
  ::close(s);
  errno = saved;
  return failed;
}

std::string enter_private_netns() {
  if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
  if (const char* failed = bring_loopback_up()) return std::string(failed) + ": " + std::strerror(errno);
  return {};
}

ChildProcess::ChildProcess(const SpawnOptions& o) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe2 failed");
  std::vector<std::string> argv_s{o.program};
  argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (o.new_netns) {
      if (::unshare(CLONE_NEWNET) != 0) child_fail("unshare(CLONE_NEWNET)");
      if (const char* failed = bring_loopback_up()) child_fail(failed);
    }
    if (!o.binds.empty()) {
      if (::unshare(CLONE_NEWNS) != 0) child_fail("unshare(CLONE_NEWNS)");
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) child_fail("mount private");
      for (const auto& b : o.binds)
        if (::mount(b.source.c_str(), b.target.c_str(), nullptr, MS_BIND, nullptr) != 0)
          child_fail(("bind " + b.target).c_str());
    }
    for (const auto& name : o.unset_env) ::unsetenv(name.c_str());
    for (const auto& [k, v] : o.set_env) ::setenv(k.c_str(), v.c_str(), 1);
    if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) child_fail("chdir");
    ::signal(SIGPIPE, SIG_DFL);
    if (o.in_child) o.in_child();
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(o.program.c_str(), argv.data());
    child_fail("execv");
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  out_reader_ = std::thread([this] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lk(mu_);
      if (n <= 0) {
        stdout_closed_ = true;
        cv_.notify_all();
        return;
      }
      partial_.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = partial_.find('\n')) != std::string::npos) {
        lines_.push_back(partial_.substr(0, nl));
        partial_.erase(0, nl + 1);
      }
      cv_.notify_all();
    }
  });
  err_reader_ = std::thread([this] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(stderr_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard lk(mu_);
      stderr_.append(buf, static_cast<size_t>(n));
      cv_.notify_all();
    }
  });
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    kill_now(SIGKILL);
    wait_exit(std::chrono::seconds(10));
  }
  close_stdin();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  ::close(stdout_fd_);
  ::close(stderr_fd_);
}

bool ChildProcess::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(stdin_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  return wait_line([](const std::string&) { return true; }, timeout);
}

std::optional<std::string> ChildProcess::wait_line(const std::function<bool(const std::string&)>& match,
                                                   std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t checked = 0;
  for (;;) {
    for (; checked < lines_.size(); ++checked) {
      if (match(lines_[checked])) {
        std::string line = lines_[checked];
        lines_.erase(lines_.begin() + static_cast<long>(checked));
        return line;
      }
    }
    if (stdout_closed_) return std::nullopt;
    if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && checked == lines_.size())
      return std::nullopt;
  }
}

std::string ChildProcess::stderr_text() {
  std::lock_guard lk(mu_);
  return stderr_;
}

bool ChildProcess::wait_stderr(const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return stderr_.find(needle) != std::string::npos; });
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::kill_now(int signal) {
  if (!status_ && pid_ > 0) ::kill(pid_, signal);
}

}  // namespace ravu::test
