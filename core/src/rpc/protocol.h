// The line formats of the core protocol.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ravu/json_read.h"

namespace ravu::core {

struct Request {
  std::uint64_t id = 0;
  std::string method;
  // The exact text of "params", so that its record can be read strictly
  // later (a duplicate key inside it is still refused).
  std::string params = "null";
  // Not part of the line: the place of a tunnel command in the read order,
  // drawn by the request loop (0: none drawn yet).
  std::uint64_t tunnel_ticket = 0;
};

json::Result<Request> read_request(std::string_view line);

}  // namespace ravu::core
