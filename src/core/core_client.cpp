#include "core/core_client.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/process.h"
#include "ravu/json_read.h"
#include "ravu/json_write.h"
#include "ravu/unicode.h"

namespace ravu::desktop {

struct CoreClient::Alive {
  CoreClient* client;
};

namespace {

constexpr std::size_t kReadBuffer = 8192;
constexpr char kShutdownLine[] = "{\"id\":0,\"method\":\"shutdown\"}\n";

// Reads one line (with its "\n" stripped); false at the end of the stream
// or on a read error.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buf_(kReadBuffer) {}
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      if (start_ < end_) {
        const char* b = buf_.data() + start_;
        const void* nl = std::memchr(b, '\n', end_ - start_);
        if (nl) {
          std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
          line.append(b, len);
          start_ += len + 1;
          return true;
        }
        line.append(b, end_ - start_);
        start_ = end_ = 0;
      }
      ssize_t n = ::read(fd_, buf_.data(), buf_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n == 0 && !line.empty();
      start_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::vector<char> buf_;
  std::size_t start_ = 0, end_ = 0;
};

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string_view trim_end(std::string_view text) {
  std::string_view t = unicode::trim(text);
  if (t.empty()) return t;
  // unicode::trim strips both ends; keep the leading part as it was.
  return text.substr(0, static_cast<std::size_t>(t.data() - text.data()) + t.size());
}

// Waits for an exited core in the background, killing one that lingers,
// so that no core is left as a zombie.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    for (int i = 0; i < 200; ++i) {
      pid_t r = ::waitpid(pid, nullptr, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::optional<CoreMessage> decode_core_line(std::string_view line, bool* not_json) {
  *not_json = false;
  // The shared strict reader: the same nesting limit and number rules as
  // every other JSON the program reads.
  auto parsed = json::read(line, [](json::Reader& r) { return r.read_any(); });
  if (!parsed.ok() || parsed.value->is_discarded()) {
    *not_json = true;
    return std::nullopt;
  }
  nlohmann::json value = std::move(*parsed.value);
  CoreMessage m;
  if (value.is_object()) {
    auto ev = value.find("event");
    if (ev != value.end() && ev->is_string()) {
      const std::string& name = ev->get_ref<const std::string&>();
      if (name == "need_restart") {
        m.kind = CoreMessage::Kind::NeedRestart;
        return m;
      }
      if (name == "state") {
        m.kind = CoreMessage::Kind::State;
        auto st = value.find("state");
        if (st != value.end() && st->is_string()) m.state = st->get<std::string>();
        return m;
      }
      return std::nullopt;
    }
    m.kind = CoreMessage::Kind::Response;
    auto id = value.find("id");
    if (id != value.end() && id->is_number_unsigned()) m.id = id->get<std::uint64_t>();
    if (id != value.end() && id->is_number_integer() && !id->is_number_unsigned() &&
        id->get<std::int64_t>() >= 0)
      m.id = static_cast<std::uint64_t>(id->get<std::int64_t>());
    auto result = value.find("result");
    if (result != value.end()) m.result = *result;
    auto error = value.find("error");
    if (error != value.end() && error->is_string()) m.error = error->get<std::string>();
    return m;
  }
  m.kind = CoreMessage::Kind::Response;
  return m;
}

std::string core_request_line(std::uint64_t id, std::string_view method, const nlohmann::json& params) {
  nlohmann::json req = {{"id", id}, {"method", std::string(method)}};
  if (!params.is_null()) req["params"] = params;
  return json::dump_compact(req);
}

CoreClient::CoreClient(CoreClientHost& host, UiPoster post, LogWriter log, std::string program_dir)
    : host_(host),
      post_(std::move(post)),
      log_(std::move(log)),
      program_dir_(std::move(program_dir)),
      alive_(std::make_shared<Alive>(Alive{this})) {}

CoreClient::~CoreClient() {
  alive_->client = nullptr;
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (child_ > 0) reap_in_background(child_);
}

std::string CoreClient::own_program_dir() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) return ".";
  buf.resize(static_cast<std::size_t>(n));
  auto slash = buf.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : buf.substr(0, slash);
}

bool CoreClient::start_core_process() {
  if (stdin_fd_ >= 0) return true;
  std::string path = program_dir_ + (program_dir_.ends_with('/') ? "" : "/") + "ravucore";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    log_("[ravu] ", "ядро не найдено: " + path);
    return false;
  }
  SpawnOptions options;
  options.pipe_stdin = options.pipe_stdout = options.pipe_stderr = true;
  SpawnResult started = spawn_process({path}, options);
  if (!started.ok()) {
    log_("[ravu] ", "ядро не запустилось: " + started.error);
    return false;
  }
  pid_t pid = started.child.pid;
  ++generation_;
  stop_requested_ = false;
  stdin_fd_ = started.child.stdin_fd;
  if (child_ > 0) reap_in_background(child_);
  child_ = pid;
  started_at_ = std::chrono::steady_clock::now();

  std::uint64_t gen = generation_;
  UiPoster post = post_;
  LogWriter log = log_;
  std::weak_ptr<Alive> alive = alive_;
  auto deliver = [post, alive, gen](CoreMessage message) {
    post([alive, gen, message = std::move(message)]() mutable {
      auto a = alive.lock();
      if (a && a->client) a->client->handle_core_message(gen, std::move(message));
    });
  };
  int out_fd = started.child.stdout_fd, err_fd = started.child.stderr_fd;
  std::thread([out_fd, deliver, log] {
    LineReader reader(out_fd);
    std::string line;
    while (reader.next(line)) {
      if (!unicode::is_valid_utf8(line)) break;
      std::string_view text = unicode::trim(line);
      if (text.empty()) continue;
      bool not_json = false;
      auto message = decode_core_line(text, &not_json);
      if (not_json) log("[ravu] ", "неразобранная строка от ядра");
      if (message) deliver(std::move(*message));
    }
    ::close(out_fd);
    deliver(CoreMessage{CoreMessage::Kind::Exit, {}, 0, nullptr, {}});
  }).detach();
  std::thread([err_fd, log] {
    LineReader reader(err_fd);
    std::string line;
    while (reader.next(line)) {
      if (!unicode::is_valid_utf8(line)) break;
      log("[core] ", trim_end(line));
    }
    ::close(err_fd);
  }).detach();
  return true;
}

void CoreClient::send_core_request(std::string_view method, const nlohmann::json& params,
                                   CoreCompletion completion) {
  std::uint64_t id = next_id_++;
  if (stdin_fd_ < 0) {
    queue_failed_request(std::move(completion), "ядро не запущено");
    return;
  }
  std::string line = core_request_line(id, method, params);
  line.push_back('\n');
  if (!write_all(stdin_fd_, line)) {
    queue_failed_request(std::move(completion), "ядро не отвечает");
    return;
  }
  if (completion) pending_.emplace(id, std::move(completion));
}

void CoreClient::queue_failed_request(CoreCompletion completion, std::string error) {
  if (!completion) return;
  failed_requests_.emplace_back(std::move(completion), std::move(error));
  std::weak_ptr<Alive> alive = alive_;
  post_([alive] {
    auto a = alive.lock();
    if (a && a->client) a->client->drain_failed_requests();
  });
}

void CoreClient::drain_failed_requests() {
  auto failed = std::move(failed_requests_);
  failed_requests_.clear();
  for (auto& [completion, error] : failed) completion(nullptr, error);
}

void CoreClient::handle_core_message(std::uint64_t generation, CoreMessage message) {
  if (generation != generation_) return;
  switch (message.kind) {
    case CoreMessage::Kind::State:
      connected_ = message.state == "connected";
      host_.set_connection_state(message.state);
      return;
    case CoreMessage::Kind::NeedRestart: host_.schedule_reconnect(); return;
    case CoreMessage::Kind::Response: {
      auto it = pending_.find(message.id);
      if (it == pending_.end()) return;
      CoreCompletion completion = std::move(it->second);
      pending_.erase(it);
      completion(message.result, message.error);
      return;
    }
    case CoreMessage::Kind::Exit: handle_exit(); return;
  }
}

void CoreClient::release_child(bool background) {
  if (child_ > 0 && background) reap_in_background(child_);
  child_ = -1;
}

void CoreClient::handle_exit() {
  if (stop_requested_ || host_.shutting_down()) return;
  log_("[ravu] ", "процесс ядра завершился");
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  release_child(true);
  connected_ = false;
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, completion] : pending) completion(nullptr, "ядро остановлено");
  host_.set_connection_state("disconnected");

  // A core that keeps dying at start would otherwise be restarted in a
  // tight loop: the first restart is immediate, repeated quick exits back off.
  bool quick = std::chrono::steady_clock::now() - started_at_ < timing_.quick_exit;
  quick_exits_ = quick ? quick_exits_ + 1 : 0;
  if (quick_exits_ <= 1) {
    start_core_process();
    return;
  }
  auto delay = timing_.first_backoff;
  for (int i = 2; i < quick_exits_ && delay < timing_.max_backoff; ++i) delay *= 2;
  if (delay > timing_.max_backoff) delay = timing_.max_backoff;
  log_("[ravu] ", "ядро снова завершилось сразу после запуска — перезапуск через " +
                           std::to_string(delay.count()) + " мс");
  restart_scheduled_ = true;
  std::weak_ptr<Alive> alive = alive_;
  host_.post_delayed(delay, [alive] {
    auto a = alive.lock();
    if (a && a->client) a->client->restart_after_exit();
  });
}

void CoreClient::restart_after_exit() {
  if (!restart_scheduled_) return;
  restart_scheduled_ = false;
  if (stop_requested_ || host_.shutting_down()) return;
  start_core_process();
}

void CoreClient::shutdown_core() {
  if (shutdown_done_) return;
  shutdown_done_ = true;
  stop_requested_ = true;
  restart_scheduled_ = false;
  if (stdin_fd_ >= 0) {
    write_all(stdin_fd_, std::string_view(kShutdownLine, sizeof kShutdownLine - 1));
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (child_ > 0) {
    auto deadline = std::chrono::steady_clock::now() + timing_.shutdown_wait;
    bool ended = false;
    for (;;) {
      pid_t r = ::waitpid(child_, nullptr, WNOHANG);
      if (r == child_ || (r < 0 && errno != EINTR)) {
        ended = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(timing_.shutdown_step);
    }
    if (!ended) {
      log_("[ravu] ", "ядро не завершилось вовремя — убиваем");
      ::kill(child_, SIGKILL);
      while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    child_ = -1;
    connected_ = false;
  }
}

}  // namespace ravu::desktop
