// Running GUI applications of the user, from the core's view of /proc.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "apps/app_item.h"

namespace ravu::core {

// One item per running GUI process, in /proc order; not de-duplicated.
std::vector<AppItem> scan_running_apps();
// The same over a tree laid out like /proc, leaving out `own_pid`.
std::vector<AppItem> scan_running_apps_in(const std::string& proc_dir, pid_t own_pid);

}  // namespace ravu::core
