#include "rpc/protocol.h"

#include "rpc/context.h"

namespace ravu::core {

json::Result<Request> read_request(std::string_view line) {
  return json::read(line, [](json::Reader& r) {
    Request req;
    r.read_record("struct Request", {"id", "method", "params"}, [&](std::size_t field) {
      switch (field) {
        case 0: req.id = r.read_u64(); break;
        case 1: req.method = r.read_string(); break;
        default: req.params = std::string(r.read_raw()); break;
      }
    });
    return req;
  });
}

nlohmann::json make_reply(std::uint64_t id, const nlohmann::json& result, const std::string& error) {
  nlohmann::json reply = nlohmann::json::object();
  reply["id"] = id;
  if (!error.empty())
    reply["error"] = error;
  else if (!result.is_null())
    reply["result"] = result;
  return reply;
}

nlohmann::json make_state_event(std::uint8_t code, const std::string& message) {
  static constexpr const char* kNames[] = {"disconnected", "connecting", "connected"};
  return {{"event", "state"}, {"msg", message}, {"state", kNames[code < 3 ? code : 0]}};
}

}  // namespace ravu::core
