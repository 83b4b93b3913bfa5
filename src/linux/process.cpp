#include "linux/process.h"

#include <cerrno>
#include <climits>
#include <memory>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/log.h"
#include "ravu/atomic_write.h"

extern char** environ;

namespace ravu::desktop {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct PipePair {
  int fds[2] = {-1, -1};
  ~PipePair() {
    close_fd(fds[0]);
    close_fd(fds[1]);
  }
};

constexpr size_t kReaperStack = 32 * 1024;

void* reaper_main(void* arg) {
  std::unique_ptr<ChildProcess> child(static_cast<ChildProcess*>(arg));
  wait_child_thread(*child);
  return nullptr;
}

}  // namespace

SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  SpawnResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = os_error_text(ENOENT);
    return result;
  }
  for (const auto& arg : argv) {
    if (arg.find('\0') != std::string::npos) {
      result.error = "argument contained an unexpected NUL byte";
      return result;
    }
  }
  PipePair in, out, err;
  auto make_pipe = [&](bool wanted, PipePair& p) {
    return !wanted || ::pipe2(p.fds, O_CLOEXEC) == 0;
  };
  if (!make_pipe(options.pipe_stdin, in) || !make_pipe(options.pipe_stdout, out) ||
      !make_pipe(options.pipe_stderr, err)) {
    result.error = os_error_text(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto 0..2 clears close-on-exec there only. Our own descriptors are
  // all close-on-exec; closing the rest also keeps back any that the
  // program itself inherited without the flag.
  if (options.pipe_stdin) posix_spawn_file_actions_adddup2(&actions, in.fds[0], STDIN_FILENO);
  if (options.pipe_stdout) posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
  if (options.pipe_stderr) posix_spawn_file_actions_adddup2(&actions, err.fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program ignores SIGPIPE; its children get the default back.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &no_mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = os_error_text(rc);
    return result;
  }
  result.child.pid = pid;
  if (options.pipe_stdin) std::swap(result.child.stdin_fd, in.fds[1]);
  if (options.pipe_stdout) std::swap(result.child.stdout_fd, out.fds[0]);
  if (options.pipe_stderr) std::swap(result.child.stderr_fd, err.fds[0]);
  return result;
}

void close_child_pipes(ChildProcess& child) {
  close_fd(child.stdin_fd);
  close_fd(child.stdout_fd);
  close_fd(child.stderr_fd);
}

void wait_child_thread(ChildProcess child) {
  close_fd(child.stdin_fd);
  if (child.pid > 0) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close_child_pipes(child);
}

void reap_child_in_background(ChildProcess child) {
  auto owned = std::make_unique<ChildProcess>(child);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    close_child_pipes(*owned);
    return;
  }
  size_t stack = kReaperStack;
  if (stack < static_cast<size_t>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;
  pthread_attr_setstacksize(&attr, stack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, reaper_main, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    close_child_pipes(*owned);
    return;
  }
  owned.release();
}

void open_url(const std::string& target) {
  SpawnResult started = spawn_process({"xdg-open", target});
  if (!started.ok()) {
    log_ravu("xdg-open не запустился: " + started.error);
    return;
  }
  reap_child_in_background(started.child);
}

}  // namespace ravu::desktop
