#include "store/account.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <unistd.h>

#include "ravu/atomic_write.h"
#include "store/paths.h"
#include "store/record_json.h"
#include "store/state_files.h"

namespace ravu::desktop {
namespace {

constexpr std::string_view kAccountFile = "account.json";

bool read_urandom(std::array<std::uint8_t, 16>& out) {
  int fd;
  do {
    fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == out.size();
}

}  // namespace

std::array<std::uint8_t, 16> clock_id_bytes(std::uint64_t nanos) {
  std::array<std::uint8_t, 16> bytes{};
  for (unsigned k = 0; k < 16; ++k)
    bytes[k] = static_cast<std::uint8_t>(((nanos >> (8 * (k % 8))) & 0xFF) ^ k);
  return bytes;
}

std::string device_id_from_bytes(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::string generate_device_id() {
  std::array<std::uint8_t, 16> bytes{};
  if (!read_urandom(bytes)) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    bytes = clock_id_bytes(nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0);
  }
  return device_id_from_bytes(bytes);
}

std::string save_account(const Account& account) {
  return save_state_file(kAccountFile, dump_pretty(account_json(account)));
}

Account load_account() {
  Account account;
  // Only a missing file may be replaced without a copy: anything else may
  // hold the user's only credential, the account number.
  bool may_overwrite = true;
  FileRead file = read_state_file(kAccountFile);
  if (file.bytes) {
    auto parsed = parse_account(*file.bytes);
    if (parsed.ok()) {
      account = std::move(*parsed.value);
    } else {
      may_overwrite = keep_rejected_state_file(kAccountFile, &*file.bytes, "не разобрался");
    }
  } else if (!file.missing()) {
    may_overwrite = keep_rejected_state_file(
        kAccountFile, nullptr, "не прочитался (" + os_error_text(file.error) + ")");
  }
  if (account.device_id.empty()) {
    account.device_id = generate_device_id();
    if (may_overwrite) save_account(account);
  }
  return account;
}

std::string join_digits(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) return std::string(text);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

}  // namespace ravu::desktop
