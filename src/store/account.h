// account.json: the account number, the device identifier and the user's
// choices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/records.h"

namespace ravu::desktop {

// Writes account.json (pretty, declaration order). Returns the error text;
// a failure is also logged.
std::string save_account(const Account& account);
// Reads account.json. Never fails: a missing file gives the default account;
// a file that cannot be read or is rejected is kept as account.json.bad
// first. An empty device_id is replaced by a new one and saved.
Account load_account();

// 32 lowercase hex digits of a random RFC 4122 version-4 identifier.
std::string generate_device_id();
// The bytes that stand in when /dev/urandom fails: the real-time clock.
std::array<std::uint8_t, 16> clock_id_bytes(std::uint64_t nanos);
// Marks 16 bytes as a version-4 UUID and writes them as hex.
std::string device_id_from_bytes(std::array<std::uint8_t, 16> bytes);

// The account number for display: its digits in groups of four.
std::string join_digits(std::string_view text);

}  // namespace ravu::desktop
