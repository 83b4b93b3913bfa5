// Recording stand-ins for the window, the core, the tray and the backend.
#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/ports.h"

namespace ravu::desktop::test {

// Records every window operation as a short text, in order ("show",
// "resize 714x983", "move 603,48", ...); answers from its fields.
class FakeWindow final : public WindowPort {
 public:
  bool exists() const override { return open; }
  QString account_number_input() const override { return account_number; }
  QString invite_code_input() const override { return invite_code; }

  std::optional<WorkArea> query_work_area() override {
    ++work_area_queries;
    return work_area;
  }
  void show() override { record("show"); }
  void hide() override { record("hide"); }
  void minimize() override { record("minimize"); }
  bool raise_native() override {
    record("raise");
    return native;
  }
  std::optional<bool> in_background() const override { return background; }
  bool placeable() const override { return native; }
  void set_scale(float scale) override { record("scale " + scale_factor_text(scale)); }
  double scale_factor() const override { return factor; }
  void resize(PixelSize s) override {
    inner = s;
    record("resize " + std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  PixelSize size() const override { return inner; }
  FrameExtents frame_extents() const override { return frame; }
  void move(PixelPoint p) override { record("move " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  void shift_logical(double dx, double dy) override {
    record("shift_logical " + std::to_string(static_cast<long long>(dx)) + "," +
           std::to_string(static_cast<long long>(dy)));
  }
  void set_icon(const IconBitmap &icon) override {
    record("icon " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
  }
  void start_system_move() override { record("system_move"); }
  std::optional<Pointer> query_pointer() override {
    ++pointer_queries;
    return pointer;
  }
  bool on_x11() const override { return x11; }

  void record(std::string op) { ops.push_back(std::move(op)); }

  bool open = true;
  QString account_number;
  QString invite_code;
  std::vector<std::string> ops;
  std::optional<WorkArea> work_area;
  int work_area_queries = 0;
  std::optional<bool> background = false;
  bool native = true;
  bool x11 = true;
  double factor = 1.0;
  PixelSize inner{646, 889};
  FrameExtents frame;
  std::optional<Pointer> pointer;
  int pointer_queries = 0;
};

class FakeCore final : public CorePort {
 public:
  struct Request {
    std::string method;
    nlohmann::json params;
    Completion done;
  };

  void send_request(const std::string &method, const nlohmann::json &params, Completion done) override {
    requests.push_back({method, params, std::move(done)});
  }
  bool connected() const override { return is_connected; }
  void shutdown() override { ++shutdowns; }
  bool start() override {
    ++starts;
    return start_ok;
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const Request &r : requests) names.push_back(r.method);
    return names;
  }

  std::vector<Request> requests;
  int shutdowns = 0;
  int starts = 0;
  bool start_ok = true;
  bool is_connected = false;
};

class FakeTray final : public TrayPort {
 public:
  void update(int language, bool connected) override { updates.emplace_back(language, connected); }
  std::vector<std::pair<int, bool>> updates;
};

// Answers each request from a script and records its arguments. Requests run
// on request threads, so every member is guarded; a held method blocks its
// callers until the test releases it, so the test picks the order of arrival.
class FakeBackend final : public BackendPort {
 public:
  struct Call {
    std::string method;
    nlohmann::json args;
  };

  // Appends an answer for `method`. Answers are used in turn and the last one
  // repeats; a method without any fails with a Network error (or nothing).
  // `R` is exactly the request's result type, e.g. ApiResult<AuthResponse>.
  template <class R>
  void answer(const std::string &method, R result) {
    std::lock_guard lock(mu_);
    answers_[method].push_back(std::any(std::move(result)));
  }
  void clear_answers(const std::string &method) {
    std::lock_guard lock(mu_);
    answers_.erase(method);
  }
  // Later calls of `method` block (after being recorded) until release().
  void hold(const std::string &method) {
    std::lock_guard lock(mu_);
    held_.insert(method);
  }
  void release(const std::string &method) {
    {
      std::lock_guard lock(mu_);
      held_.erase(method);
    }
    cv_.notify_all();
  }
  // Only call number `index` (from 0) of `method` blocks, until release_call().
  void hold_call(const std::string &method, int index) {
    std::lock_guard lock(mu_);
    held_calls_.insert({method, index});
  }
  void release_call(const std::string &method, int index) {
    {
      std::lock_guard lock(mu_);
      held_calls_.erase({method, index});
    }
    cv_.notify_all();
  }
  // Waits up to `limit` until `method` has been called at least `n` times.
  bool wait_for_calls(const std::string &method, int n,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return count_locked(method) >= n; });
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<Call> calls(const std::string &method) const {
    std::lock_guard lock(mu_);
    std::vector<Call> out;
    for (const Call &c : calls_)
      if (c.method == method) out.push_back(c);
    return out;
  }
  std::vector<std::string> methods() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const Call &c : calls_) out.push_back(c.method);
    return out;
  }
  int count(const std::string &method) const {
    std::lock_guard lock(mu_);
    return count_locked(method);
  }

  void reset_http_agent() override {
    std::lock_guard lock(mu_);
    ++resets;
  }
  void send_exit_offline(const std::string &code, const std::string &device_id) override {
    std::lock_guard lock(mu_);
    offline.emplace_back(code, device_id);
  }
  std::string preferred_backend_base() override {
    std::lock_guard lock(mu_);
    return base;
  }

  ApiResult<PublicSettings> load_public_settings() override {
    return next<ApiResult<PublicSettings>>("load_public_settings", nlohmann::json::object());
  }
  ApiResult<AuthResponse> login(const std::string &code, const std::string &device_id) override {
    return next<ApiResult<AuthResponse>>("login", {{"code", code}, {"device_id", device_id}});
  }
  ApiResult<AuthResponse> register_with_invite(const std::string &invite_code,
                                               const std::string &device_id) override {
    return next<ApiResult<AuthResponse>>("register_with_invite",
                                         {{"invite_code", invite_code}, {"device_id", device_id}});
  }
  ApiResult<AuthResponse> register_free(const std::string &device_id, const std::string &billing_country) override {
    return next<ApiResult<AuthResponse>>("register_free",
                                         {{"device_id", device_id}, {"billing_country", billing_country}});
  }
  ApiResult<Done> send_billing_country(const std::string &code, const std::string &billing_country) override {
    return next<ApiResult<Done>>("send_billing_country", {{"code", code}, {"billing_country", billing_country}});
  }
  ApiResult<std::vector<CountryDto>> load_countries(const std::string &code) override {
    return next<ApiResult<std::vector<CountryDto>>>("load_countries", {{"code", code}});
  }
  std::optional<std::vector<CountryDto>> refresh_countries(const std::string &code) override {
    return next<std::optional<std::vector<CountryDto>>>("refresh_countries", {{"code", code}});
  }
  ApiResult<SubscriptionDto> load_subscription(const std::string &code) override {
    return next<ApiResult<SubscriptionDto>>("load_subscription", {{"code", code}});
  }
  ApiResult<std::string> fetch_server_link(const std::string &code, const std::string &device_id,
                                           std::int64_t region_id) override {
    return next<ApiResult<std::string>>("fetch_server_link",
                                        {{"code", code}, {"device_id", device_id}, {"region_id", region_id}});
  }
  ApiResult<Done> report_usage(const std::string &code, const std::string &device_id, std::int64_t delta_normal_mb,
                               std::int64_t delta_whitelist_mb) override {
    return next<ApiResult<Done>>("report_usage", {{"code", code},
                                                  {"device_id", device_id},
                                                  {"delta_normal_mb", delta_normal_mb},
                                                  {"delta_whitelist_mb", delta_whitelist_mb}});
  }
  ApiResult<Done> connect_heartbeat(const std::string &code, const std::string &device_id) override {
    return next<ApiResult<Done>>("connect_heartbeat", {{"code", code}, {"device_id", device_id}});
  }
  ApiResult<Done> periodic_heartbeat(const std::string &code, const std::string &device_id) override {
    return next<ApiResult<Done>>("periodic_heartbeat", {{"code", code}, {"device_id", device_id}});
  }
  ApiResult<Done> delete_account(const std::string &code) override {
    return next<ApiResult<Done>>("delete_account", {{"code", code}});
  }
  void disconnect_offline(const std::string &code, const std::string &device_id) override {
    record_only("disconnect_offline", {{"code", code}, {"device_id", device_id}});
  }
  void logout_offline(const std::string &code, const std::string &device_id) override {
    record_only("logout_offline", {{"code", code}, {"device_id", device_id}});
  }
  void delete_offline(const std::string &code, const std::string &device_id) override {
    record_only("delete_offline", {{"code", code}, {"device_id", device_id}});
  }
  UpdateCheck check_for_update() override { return next<UpdateCheck>("check_for_update", nlohmann::json::object()); }
  PackageDownload download_update(const Release &release) override {
    return next<PackageDownload>("download_update", {{"version", release.version}, {"url", release.url}});
  }

  // Read these only while no request thread runs.
  int resets = 0;
  std::vector<std::pair<std::string, std::string>> offline;
  std::string base = "https://backend.test";

 private:
  int count_locked(const std::string &method) const {
    int n = 0;
    for (const Call &c : calls_) n += c.method == method ? 1 : 0;
    return n;
  }
  void record_and_wait(std::unique_lock<std::mutex> &lock, const std::string &method, nlohmann::json args) {
    const std::pair<std::string, int> call{method, count_locked(method)};
    calls_.push_back({method, std::move(args)});
    cv_.notify_all();
    cv_.wait(lock, [&] { return held_.count(method) == 0 && held_calls_.count(call) == 0; });
  }
  void record_only(const std::string &method, nlohmann::json args) {
    std::unique_lock lock(mu_);
    record_and_wait(lock, method, std::move(args));
  }
  template <class R>
  R next(const std::string &method, nlohmann::json args) {
    std::unique_lock lock(mu_);
    record_and_wait(lock, method, std::move(args));
    auto it = answers_.find(method);
    if (it == answers_.end() || it->second.empty()) return missing<R>();
    std::any chosen = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return std::any_cast<R>(chosen);
  }
  template <class R>
  static R missing() {
    if constexpr (std::is_constructible_v<R, ApiError>)
      return R(ApiError{ApiErrorKind::Network, "no scripted answer"});
    else
      return R{};
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<std::any>> answers_;
  std::set<std::string> held_;
  std::set<std::pair<std::string, int>> held_calls_;
  std::vector<Call> calls_;
};

}  // namespace ravu::desktop::test
