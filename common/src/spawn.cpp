#include "ravu/spawn.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "ravu/atomic_write.h"

extern char** environ;

namespace ravu {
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
    result.error_code = errno;
    result.error = os_error_text(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.pipe_stdin && options.null_stdin)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!options.pipe_stdout && options.null_output)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!options.pipe_stderr && options.null_output)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
    result.error_code = rc;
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

}  // namespace ravu
