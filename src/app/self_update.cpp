#include "app/self_update.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/requests.h"
#include "app/version.h"
#include "linux/log.h"
#include "linux/process.h"
#include "ravu/build_settings.h"
#include "ravu/unicode.h"
#include "store/paths.h"
#include "text/translate.h"

namespace ravu::desktop {
namespace {

constexpr std::size_t kManifestMaxBody = 10 * 1024 * 1024;
constexpr const char *kNoVersion = "в манифесте нет версии";
constexpr const char *kNoFile = "в манифесте нет файла для этой системы";
constexpr const char *kNoAppImageDir = "не найден каталог AppImage";

std::string errno_text() { return std::strerror(errno); }

std::string not_https(const std::string &url) { return "адрес пакета не https: " + url; }

std::string failure_text(const HttpFailure &failure) {
  if (failure.is_status()) return "HTTP " + std::to_string(failure.status);
  return failure.description;
}

// Removes the download and its directory; failures do not matter.
void discard(const PackageDownload &download) {
  if (!download.path.empty()) ::unlink(download.path.c_str());
  if (!download.dir.empty()) ::rmdir(download.dir.c_str());
}

std::string read_head(const std::string &path, std::size_t n, off_t &size, std::string &error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = errno_text();
    return {};
  }
  struct stat st {};
  std::string head(n, '\0');
  ssize_t got = -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "пакет не является обычным файлом";
  } else {
    size = st.st_size;
    do {
      got = ::pread(fd, head.data(), n, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) error = errno_text();
  }
  ::close(fd);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

// Copies `from` to a fresh `to` (never following a link), flushed to disk,
// mode 0755.
std::string copy_flushed(const std::string &from, const std::string &to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno_text();
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (out < 0) {
    std::string error = errno_text();
    ::close(in);
    return error;
  }
  std::string error;
  std::vector<char> buffer(8192);
  while (error.empty()) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno_text();
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && error.empty();) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) error = errno_text();
      else done += w;
    }
  }
  if (error.empty() && ::fsync(out) != 0) error = errno_text();
  if (error.empty()) {
    int rc;
    do {
      rc = ::fchmod(out, 0755);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) error = errno_text();
  }
  if (::close(out) != 0 && error.empty()) error = errno_text();
  ::close(in);
  return error;
}

// Puts the package over the running image and starts the shell that runs
// the new image once this process has gone.
std::string replace_appimage(const std::string &image, const std::string &package) {
  auto slash = image.rfind('/');
  if (slash == std::string::npos || slash + 1 == image.size()) return kNoAppImageDir;
  const std::string dir = slash == 0 ? "/" : image.substr(0, slash);
  const std::string work = (slash == 0 ? std::string() : dir) + "/.ravuconnect-update.tmp";
  ::unlink(work.c_str());
  std::string error = copy_flushed(package, work);
  if (!error.empty()) {
    ::unlink(work.c_str());
    return "нет прав на " + dir + ": " + error;
  }
  if (::rename(work.c_str(), image.c_str()) != 0) {
    error = errno_text();
    ::unlink(work.c_str());
    return error;
  }
  const std::string script = "while kill -0 " + std::to_string(::getpid()) +
                             " 2>/dev/null; do sleep 0.2; done; exec \"$1\"";
  SpawnOptions options;
  options.null_stdin = true;
  SpawnResult started = spawn_process({"sh", "-c", script, "sh", image}, options);
  if (!started.ok()) return started.error;
  reap_child_in_background(started.child);
  return {};
}

// Checks the package and installs it; the error text, empty on success.
std::string install_package(const PackageDownload &download) {
  const std::string kind = package_kind();
  std::string error = check_package(kind, download.path);
  if (!error.empty()) return error;
  if (kind != "appimage") {
    // The opener's own failure is logged by open_url; the program ends anyway.
    open_url(download.path);
    return {};
  }
  error = replace_appimage(std::getenv("APPIMAGE"), download.path);
  if (error.empty()) discard(download);
  return error;
}

}  // namespace

std::string package_kind() {
  if (std::getenv("APPIMAGE")) return "appimage";
  struct stat st {};
  if (::stat("/etc/debian_version", &st) == 0) return "deb";
  return "rpm";
}

std::string package_file_name(std::string_view url) {
  auto slash = url.rfind('/');
  std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "ravu-update";
  return std::string(name);
}

bool is_https_url(std::string_view url) {
  auto parts = split_url(url);
  return parts && parts->scheme == "https";
}

std::string check_package(const std::string &kind, const std::string &path) {
  std::string error;
  off_t size = 0;
  const std::string head = read_head(path, 32, size, error);
  if (!error.empty()) return error;
  if (size <= 0) return "пакет пуст";
  bool fits = false;
  if (kind == "appimage") {
    fits = head.size() >= 11 && head.compare(0, 4, "\x7f" "ELF") == 0 && head.compare(8, 3, "AI\x02") == 0;
  } else if (kind == "deb") {
    // An ar archive whose first member is "debian-binary".
    fits = head.size() >= 21 && head.compare(0, 8, "!<arch>\n") == 0 && head.compare(8, 13, "debian-binary") == 0;
  } else if (kind == "rpm") {
    fits = head.size() >= 4 && head.compare(0, 4, "\xED\xAB\xEE\xDB") == 0;
  }
  return fits ? std::string() : "файл не похож на пакет " + kind;
}

AgentSettings UpdateDownloadLimits::update_agent_settings() {
  AgentSettings s;
  s.connect = std::chrono::seconds(10);
  s.head = std::chrono::seconds(30);
  s.max_idle = 0;
  s.max_idle_per_host = 0;
  // A stalled body must not hold the one download for ever.
  s.low_speed_bytes = 1024;
  s.low_speed_time = std::chrono::seconds(60);
  return base_agent_config(s);
}

std::uint64_t UpdateDownloadLimits::default_max_bytes() { return build::kUpdateMaxBytes; }

UpdateCheck check_for_update(ApiClient &client) {
  std::shared_ptr<HttpAgent> agent = client.http_agent();
  const std::string first = client.preferred_backend_base();
  const std::string second = first == client.website_base() ? client.api_base() : client.website_base();
  std::string last_error;
  std::optional<nlohmann::json> manifest;
  std::string served_by;
  for (const std::string &base : {first, second}) {
    HttpRequest request;
    request.url = base + "/downloads/latest.json";
    request.max_body = kManifestMaxBody;
    HttpOutcome outcome = agent->send(request);
    if (auto *failure = std::get_if<HttpFailure>(&outcome)) {
      last_error = failure_text(*failure);
      continue;
    }
    const HttpResponse &response = std::get<HttpResponse>(outcome);
    if (response.status < 200 || response.status > 299) {
      last_error = "HTTP " + std::to_string(response.status);
      continue;
    }
    if (!response.body_error.empty()) {
      last_error = response.body_error;
      continue;
    }
    nlohmann::json value = nlohmann::json::parse(response.body, nullptr, false);
    if (value.is_discarded()) {
      last_error = "манифест не является JSON";
      continue;
    }
    manifest = std::move(value);
    served_by = base;
    break;
  }
  if (!manifest) return {std::nullopt, last_error};
  auto version_entry = manifest->is_object() ? manifest->find("version") : manifest->end();
  if (!manifest->is_object() || version_entry == manifest->end() || !version_entry->is_string())
    return {std::nullopt, kNoVersion};
  const std::string version(unicode::trim(version_entry->get_ref<const std::string &>()));
  if (!is_newer_version(version)) return {};
  const std::string kind = package_kind();
  auto linux_entry = manifest->find("linux");
  if (linux_entry == manifest->end() || !linux_entry->is_object()) return {std::nullopt, kNoFile};
  auto file = linux_entry->find(kind);
  if (file == linux_entry->end() || !file->is_string()) return {std::nullopt, kNoFile};
  std::string url = file->get<std::string>();
  if (!url.starts_with("http")) url = served_by + url;
  if (!is_https_url(url)) return {std::nullopt, not_https(url)};
  return {Release{version, url}, {}};
}

PackageDownload download_update(ApiClient &client, const Release &release, const UpdateDownloadLimits &limits) {
  PackageDownload result;
  if (!is_https_url(release.url)) {
    result.error = not_https(release.url);
    return result;
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/Ravu Connect update.XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    result.error = errno_text();
    return result;
  }
  result.dir = pattern;
  result.path = result.dir + "/" + package_file_name(release.url);
  int fd = ::open(result.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    result.error = errno_text();
    result.path.clear();
    discard(result);
    return result;
  }
  StreamOutcome outcome = client.build_download_agent(limits.agent)->stream(release.url, fd, limits.max_bytes);
  if (::close(fd) != 0 && std::holds_alternative<StreamedBody>(outcome))
    outcome = HttpFailure{0, errno_text()};
  if (auto *failure = std::get_if<HttpFailure>(&outcome)) result.error = failure_text(*failure);
  else if (std::get<StreamedBody>(outcome).bytes == 0) result.error = "пакет пуст";
  if (!result.error.empty()) discard(result);
  return result;
}

namespace {

// The banner shows a release or, for none, hides; the version text stays.
void show_update_banner(AppState &app, const std::optional<Release> &release) {
  // Only a package behind https counts as a release, wherever it was read.
  if (release && !is_https_url(release->url)) {
    log_ravu("обновление не принято: " + not_https(release->url));
    return;
  }
  if (auto ui = app.ui_window()) {
    ui->state().write_update_available(release.has_value());
    if (release) ui->state().write_update_version(QString::fromStdString(release->version));
  }
  app.update = release;
}

}  // namespace

void set_update_banner(AppState &app, const Release &release) { show_update_banner(app, release); }

bool is_newer_version(const std::string &version) {
  if (!well_formed_version(version)) log_ravu("версия обновления не распознана: " + version);
  return compare_version(version);
}

void on_update_checked(AppState &app, const UpdateCheck &result) {
  if (!result.error.empty()) {
    log_ravu("проверка обновления не удалась: " + result.error);
    return;
  }
  if (result.release) {
    save_pending_release(*result.release);
  } else {
    remove_update_json();
  }
  show_update_banner(app, result.release);
}

void check_update_launcher(AppState &app) {
  if (is_store_managed()) return;
  start_request(
      app, [](BackendPort &api) { return api.check_for_update(); },
      [](AppState &state, UpdateCheck result) { on_update_checked(state, result); });
}

void start_update_download(AppState &app, const Release &release) {
  if (app.update_downloading) {
    show_toast(app, translate_text(app.language, QStringLiteral("update_downloading")), false);
    return;
  }
  app.update_downloading = true;
  const std::uint64_t n = app.next_request_id;
  start_request(
      app, [release](BackendPort &api) { return api.download_update(release); },
      [](AppState &state, PackageDownload result) { on_update_downloaded(state, result); });
  // No thread: the completion is gone already, and so is the download.
  if (!app.pending_completions.count(n)) {
    app.update_downloading = false;
    show_toast(app, translate_text(app.language, QStringLiteral("update_failed")), false);
  }
}

void on_update_downloaded(AppState &app, const PackageDownload &result) {
  app.update_downloading = false;
  std::string error = result.error;
  if (error.empty()) error = install_package(result);
  if (error.empty()) {
    shutdown_core(app);
    // Later, from the event loop itself, so that it ends as a normal quit.
    if (QCoreApplication *qt = QCoreApplication::instance())
      QMetaObject::invokeMethod(qt, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return;
  }
  discard(result);
  log_ravu("обновление не установилось: " + error);
  show_toast(app, translate_text(app.language, QStringLiteral("update_failed")), false);
}

}  // namespace ravu::desktop
