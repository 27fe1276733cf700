// The recorder's password: kept only as a salted, deliberately slow hash
// (libsodium's argon2id string, which carries its own salt and limits).
#pragma once

#include <string>
#include <string_view>

namespace trv {

// The hash of `password` as a printable string of the form "$argon2id$...",
// made with a fresh random salt, so two hashes of one password differ.
// Takes a noticeable fraction of a second and some 64 MiB on purpose.
// Empty only when the machine cannot give the memory.
std::string HashPassword(std::string_view password);

// True when `password` is the one `hash` was made from. False for a wrong
// password and for a hash that is empty or not of the form above.
bool VerifyPassword(const std::string& hash, std::string_view password);

}  // namespace trv
