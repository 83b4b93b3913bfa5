#include "datadir.h"

#include <cstdlib>

#include "log.h"
#include "ravu/atomic_write.h"
#include "ravu/private_dir.h"
#include "ravu/unicode.h"

namespace ravu::core {
namespace {

std::string join(std::string base, std::string_view name) {
  if (!base.empty() && base.back() != '/') base.push_back('/');
  base.append(name);
  return base;
}

}  // namespace

std::string config_dir() {
  const char* appdata = std::getenv("APPDATA");
  std::string base;
  if (appdata && *appdata) {
    base = appdata;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = join(home, ".config");
  } else {
    base = join(".", ".config");
  }
  return join(base, "Ravu Connect");
}

std::string prepare_data_dir(const std::string& dir) {
  PrivateDirResult prepared = ensure_private_dir(dir);
  if (prepared.narrowed)
    write_log_line("[core] каталог данных был открыт на запись другим пользователям — права "
                   "сужены до 0700: " +
                   unicode::to_valid_utf8(dir));
  return prepared.error;
}

std::string write_file_via_tmp(const std::string& target, std::string_view bytes, mode_t mode) {
  return write_file_atomic(target, bytes, mode, target + ".tmp");
}

std::string path_parent(std::string_view path) {
  auto sep = path.find_last_of("/\\");
  if (sep == std::string_view::npos) return ".";
  if (sep == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, sep));
}

std::string path_file_name(std::string_view path) {
  auto sep = path.find_last_of("/\\");
  if (sep == std::string_view::npos) return std::string(path);
  return std::string(path.substr(sep + 1));
}

}  // namespace ravu::core
