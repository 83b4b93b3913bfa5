#include <gtest/gtest.h>

#include <string>

#include "core_harness.h"

using ravu::test::CoreHarness;
using nlohmann::json;

namespace {

class CoreProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    RAVU_REQUIRE_ROOT();
    core = std::make_unique<CoreHarness>();
  }
  std::string raw_reply(const std::string& line, std::uint64_t id) {
    core->process->write_line(line);
    auto reply = core->process->wait_line([id](const std::string& l) {
      return l.find("\"id\":" + std::to_string(id) + "}") != std::string::npos ||
             l.find("\"id\":" + std::to_string(id) + ",") != std::string::npos;
    });
    return reply.value_or("<no reply>");
  }
  std::unique_ptr<CoreHarness> core;
};

TEST_F(CoreProtocol, RepliesAreExactBytes) {
  struct Case {
    std::string line;
    std::uint64_t id;
    std::string reply;
  } cases[] = {
      {R"({"id":1,"method":"ping"})", 1, R"({"id":1,"result":{"ok":true}})"},
      {R"([2,"ping",null])", 2, R"({"id":2,"result":{"ok":true}})"},
      {R"({"method":"ping","id":3,"extra":[1,{"a":null}]})", 3, R"({"id":3,"result":{"ok":true}})"},
      {"{\"id\":4,\"method\":\"ping\"}\r", 4, R"({"id":4,"result":{"ok":true}})"},
      {R"({"id":18446744073709551615,"method":"ping"})", 18446744073709551615ull,
       R"({"id":18446744073709551615,"result":{"ok":true}})"},
      {R"({"id":5,"method":"PING"})", 5, R"({"error":"неизвестный метод: PING","id":5})"},
      {R"({"id":6})", 6, R"({"error":"неизвестный метод: ","id":6})"},
      {R"({"id":7,"method":"a\"b\\\n"})", 7, R"({"error":"неизвестный метод: a\"b\\\n","id":7})"},
      {R"({"id":8,"method":"is_connected","params":[1,2]})", 8, R"({"id":8,"result":{"connected":false}})"},
      {R"({"id":9,"method":"connect"})", 9,
       R"({"id":9,"result":{"error":"invalid type: null, expected struct ConnectParams","ok":false,"toast_key":"err_bad_config"}})"},
      {R"({"id":10,"method":"connect","params":{"link":"a","link":"b"}})", 10,
       R"({"id":10,"result":{"error":"duplicate field `link`","ok":false,"toast_key":"err_bad_config"}})"},
      {R"({"id":11,"method":"connect","params":["a","selected",[],[],false,true]})", 11,
       R"({"id":11,"result":{"error":"invalid length 6, expected fewer elements in array","ok":false,"toast_key":"err_bad_config"}})"},
      {R"({"id":12,"method":"geo_update","params":{"services":7}})", 12,
       R"({"id":12,"result":{"updated":false}})"},
      {R"({"id":13,"method":"disconnect"})", 13, R"({"id":13,"result":{"ok":true}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(raw_reply(c.line, c.id), c.reply) << c.line;
}

TEST_F(CoreProtocol, BadLinesAreLoggedAndServingGoesOn) {
  struct Case {
    std::string line;
    std::string log;
  } cases[] = {
      {"{", "[rpc] неразобранный запрос: EOF while parsing an object at line 1 column 1"},
      {R"({"id":1,"id":2,"method":"ping"})", "duplicate field `id` at line 1 column 12"},
      {R"({"id":-1,"method":"ping"})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"({"id":1.0,"method":"ping"})", "invalid type: floating point `1.0`, expected u64"},
      {"42", "invalid type: integer `42`, expected struct Request at line 1 column 2"},
      {"{\"id\":1,\"params\":" + std::string(200, '[') + std::string(200, ']') + "}",
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    core->process->write_line(c.line);
    EXPECT_TRUE(core->process->wait_stderr(c.log)) << c.line << "\n" << core->process->stderr_text();
  }
  // Blank lines are skipped silently; nothing above got a reply.
  core->process->write("\n   \n\t\r\n\r\n");
  EXPECT_EQ(raw_reply(R"({"id":77,"method":"ping"})", 77), R"({"id":77,"result":{"ok":true}})");
  EXPECT_EQ(core->process->read_line(std::chrono::milliseconds(200)), std::nullopt);
}

TEST_F(CoreProtocol, HugeLineAndUnicode) {
  std::string big(8 << 20, 'x');
  EXPECT_EQ(raw_reply(R"({"id":1,"method":"ping","params":")" + big + R"("})", 1),
            R"({"id":1,"result":{"ok":true}})");
  EXPECT_EQ(raw_reply(R"({"id":2,"method":"пинг 😀"})", 2),
            R"({"error":"неизвестный метод: пинг 😀","id":2})");
  auto stats = core->call(3, "memstats");
  ASSERT_TRUE(stats);
  EXPECT_GT((*stats)["result"]["rss"].get<std::uint64_t>(), 0u);
  EXPECT_GE((*stats)["result"]["threads"].get<std::uint64_t>(), 2u);
}

TEST_F(CoreProtocol, ShutdownAnswersThenExits) {
  EXPECT_EQ(raw_reply(R"({"id":5,"method":"shutdown","params":{"x":1}})", 5),
            R"({"id":5,"result":{"ok":true}})");
  core->process->close_stdin();
  EXPECT_EQ(core->process->wait_exit(std::chrono::seconds(8)), 0);
}

TEST_F(CoreProtocol, EndOfInputStopsTheCore) {
  core->process->close_stdin();
  EXPECT_EQ(core->process->wait_exit(std::chrono::seconds(8)), 0);
}

TEST_F(CoreProtocol, InvalidUtf8EndsTheLoop) {
  core->process->write("{\"id\":1,\"method\":\"\xff\"}\n");
  EXPECT_EQ(core->process->wait_exit(std::chrono::seconds(8)), 0);
  // No reply; the teardown's "disconnected" event may still be there.
  EXPECT_FALSE(core->reply(1, std::chrono::milliseconds(100)));
}

TEST_F(CoreProtocol, LastLineWithoutNewlineIsServed) {
  core->process->write(R"({"id":9,"method":"ping"})");
  core->process->close_stdin();
  // Only the reply: the teardown's event may come before it.
  auto line = core->process->wait_line([](const std::string& l) { return l.find("\"id\"") != std::string::npos; });
  EXPECT_EQ(line.value_or(""), R"({"id":9,"result":{"ok":true}})");
  EXPECT_EQ(core->process->wait_exit(std::chrono::seconds(8)), 0);
}

}  // namespace
