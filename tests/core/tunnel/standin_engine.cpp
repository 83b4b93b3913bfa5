// A stand-in for the proxy engine that speaks its interface: the
// configuration path as the only argument, report lines on standard output,
// reload commands on standard input, log lines on standard error, the
// control API's "/connections" with the bearer secret, and a stop at the end
// of standard input. Tests choose its behaviour through the environment and
// read back what it saw from its journal:
//
//   STANDIN_JOURNAL        file that gets one line per thing seen
//   STANDIN_STARTS         behaviour per start, comma separated, the last
//                          repeating: ok, blank_ok, fail, silent, exit, garbage
//   STANDIN_FAIL_KIND / STANDIN_FAIL_ERROR   the failure report of "fail"
//   STANDIN_START_DELAY_MS pause before the start report
//   STANDIN_CRASH_AFTER_MS exit with status 2 this long after a good start
//   STANDIN_IGNORE_EOF     "1": keep running after the end of input
//   STANDIN_RELOADS        behaviour per reload: ok, fail, silent, exit
//   STANDIN_RELOAD_KIND / STANDIN_RELOAD_ERROR  the failure report of "fail"
//   STANDIN_UP / STANDIN_DOWN  the totals; STANDIN_API_BODY replaces the body
//   STANDIN_API_DELAY_MS   pause before each control API answer
//   STANDIN_STDERR         text written as it stands to standard error at start
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void journal(const std::string& line) {
  std::string path = env("STANDIN_JOURNAL");
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_all(fd, line + "\n");
  ::close(fd);
}

std::size_t journal_count(const std::string& prefix) {
  std::ifstream in(env("STANDIN_JOURNAL"));
  std::string line;
  std::size_t n = 0;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) ++n;
  return n;
}

// The index-th entry of a comma-separated list; the last repeats.
std::string pick(const std::string& list, std::size_t index, const std::string& fallback) {
  std::vector<std::string> items;
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) items.push_back(item);
  if (items.empty()) return fallback;
  return items[std::min(index, items.size() - 1)];
}

void report(const nlohmann::json& value) { write_all(1, value.dump() + "\n"); }

void log_line(const std::string& text) { write_all(2, "standin: " + text + "\n"); }

std::string secret;

void sleep_ms(const std::string& text) {
  if (!text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(text)));
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void serve_connection(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::istringstream lines(request);
  std::string method, target, line;
  lines >> method >> target;
  std::getline(lines, line);
  std::string auth;
  while (std::getline(lines, line) && line != "\r") {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (lower(line.substr(0, colon)) == "authorization") {
      auth = line.substr(colon + 1);
      while (!auth.empty() && (auth.front() == ' ')) auth.erase(0, 1);
      while (!auth.empty() && (auth.back() == '\r' || auth.back() == ' ')) auth.pop_back();
    }
  }
  bool authorised = auth == "Bearer " + secret;
  sleep_ms(env("STANDIN_API_DELAY_MS"));
  journal("api " + method + " " + target + " auth=" + (authorised ? "ok" : "bad"));
  std::string status = "200 OK", body;
  if (!authorised) {
    status = "401 Unauthorized";
    body = R"({"message":"Unauthorized"})";
  } else if (method == "GET" && target == "/connections") {
    body = env("STANDIN_API_BODY");
    if (body.empty())
      body = "{\"connections\":[],\"downloadTotal\":" + env("STANDIN_DOWN", "0") +
             ",\"memory\":1024,\"uploadTotal\":" + env("STANDIN_UP", "0") + "}";
  } else {
    status = "404 Not Found";
    body = "{}";
  }
  write_all(fd, "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  ::close(fd);
}

// Listens on "127.0.0.1:port"; the error text on failure.
std::string start_control_api(const std::string& controller) {
  auto colon = controller.rfind(':');
  if (colon == std::string::npos) return "bad external_controller " + controller;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(std::stoi(controller.substr(colon + 1))));
  if (::inet_pton(AF_INET, controller.substr(0, colon).c_str(), &sa.sin_addr) != 1)
    return "bad external_controller " + controller;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0)
    return "listen tcp " + controller + ": " + std::strerror(errno);
  std::thread([fd] {
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::thread(serve_connection, c).detach();
    }
  }).detach();
  return {};
}

void handle_reload(const std::string& line) {
  std::size_t index = journal_count("reload ");
  journal("reload " + line);
  std::string how = pick(env("STANDIN_RELOADS"), index, "ok");
  log_line("reload: " + how);
  if (how == "ok") {
    report({{"ok", true}});
  } else if (how == "fail") {
    report({{"ok", false}, {"kind", env("STANDIN_RELOAD_KIND")}, {"error", env("STANDIN_RELOAD_ERROR")}});
  } else if (how == "exit") {
    journal("exit 4");
    _exit(4);
  }
}

// The descriptors this process got from its parent, e.g. "0 1 2".
std::string open_fds() {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    // Skip the descriptor of the listing itself.
    if (ec || target.string().rfind("/proc/", 0) != 0) fds.push_back(fd);
  }
  std::sort(fds.begin(), fds.end());
  std::string text;
  for (int fd : fds) text += (text.empty() ? "" : " ") + std::to_string(fd);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t index = journal_count("start ");
  journal("start " + std::string(argc > 1 ? argv[1] : ""));
  journal("argc " + std::to_string(argc));
  journal("pid " + std::to_string(::getpid()));
  journal("fds " + open_fds());
  log_line("started");
  write_all(2, env("STANDIN_STDERR"));

  std::string controller;
  try {
    std::ifstream in(argc > 1 ? argv[1] : "");
    nlohmann::json config = nlohmann::json::parse(in);
    const auto& api = config.at("experimental").at("clash_api");
    controller = api.at("external_controller").get<std::string>();
    secret = api.at("secret").get<std::string>();
  } catch (const std::exception& e) {
    journal("config-error");
    report({{"ok", false}, {"kind", "config"}, {"error", std::string("read config: ") + e.what()}});
    return 1;
  }
  journal("controller " + controller);
  journal("secret " + secret);

  std::string how = pick(env("STANDIN_STARTS"), index, "ok");
  journal("behaviour " + how);
  sleep_ms(env("STANDIN_START_DELAY_MS"));
  if (how == "exit") {
    journal("exit 3");
    return 3;
  }
  if (how == "garbage") {
    write_all(1, "this is not a report\n");
  } else if (how == "fail") {
    report({{"ok", false}, {"kind", env("STANDIN_FAIL_KIND")}, {"error", env("STANDIN_FAIL_ERROR")}});
  } else if (how == "ok" || how == "blank_ok") {
    if (std::string err = start_control_api(controller); !err.empty()) {
      report({{"ok", false}, {"kind", ""}, {"error", err}});
    } else {
      if (how == "blank_ok") write_all(1, "\n   \r\n");
      report({{"ok", true}});
      if (std::string crash = env("STANDIN_CRASH_AFTER_MS"); !crash.empty()) {
        std::thread([crash] {
          sleep_ms(crash);
          journal("crash");
          _exit(2);
        }).detach();
      }
    }
  }

  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      handle_reload(line);
    }
  }
  journal("eof");
  log_line("end of input");
  if (env("STANDIN_IGNORE_EOF") == "1")
    for (;;) ::pause();
  journal("exit 0");
  return 0;
}
