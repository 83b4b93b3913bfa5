// Seccomp filters that make a system call fail, for the cases where the
// system refuses something that cannot be taken away otherwise.
#pragma once

#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ravu::test {

// Installs `filter` for this thread and all it starts (with `all_threads`,
// for every thread of the process); the process ends with status 121 when
// that fails.
template <std::size_t N>
void install_seccomp_filter(sock_filter (&filter)[N], bool all_threads = false) {
  sock_fprog prog{static_cast<unsigned short>(N), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(121);
  long installed = all_threads
                       ? ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &prog)
                       : ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog);
  if (installed != 0) _exit(121);
}

}  // namespace ravu::test
