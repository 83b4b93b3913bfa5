#pragma once

#include "scoped_environment.h"

namespace ravu::desktop::test {

using ravu::test::ScopedEnv;

}  // namespace ravu::desktop::test
