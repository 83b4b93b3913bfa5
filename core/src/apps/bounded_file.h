// Reading files that a desktop entry or the process list names: the shared
// regular-file reads and the line reader, under the core's namespace.
#pragma once

#include "ravu/line_reader.h"
#include "ravu/regular_file.h"

namespace ravu::core {

using ravu::append_regular_file;
using ravu::LineReader;
using ravu::open_regular_file;
using ravu::read_regular_file;

}  // namespace ravu::core
