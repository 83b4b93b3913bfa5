#include "rpc/context.h"
namespace ravu::core {
int run_request_loop() { return 0; }
}  // namespace ravu::core
