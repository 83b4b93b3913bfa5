#include "ravu/json_read.h"
// Placeholder; the strict reader lands next.
namespace ravu::json {
Reader::Reader(std::string_view text, bool positions) : text_(text), positions_(positions) {}
void Reader::finish() {}
}  // namespace ravu::json
