#include "rpc/context.h"

int main() { return ravu::core::run_request_loop(); }
