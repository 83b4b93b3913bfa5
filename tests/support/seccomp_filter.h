// Seccomp filters that make a system call fail, for the cases where the
// system refuses something that cannot be taken away otherwise.
#pragma once

#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace ravu::test {

// Installs `filter` for this thread and all it starts; the process ends
// with status 121 when that fails.
template <std::size_t N>
void install_seccomp_filter(sock_filter (&filter)[N]) {
  sock_fprog prog{static_cast<unsigned short>(N), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
    _exit(121);
}

}  // namespace ravu::test
