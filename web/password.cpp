#include "web/password.h"

#include <sodium.h>

#include "web/sodium_init.h"

namespace trv {

std::string HashPassword(std::string_view password) {
  if (!EnsureSodium()) return {};
  char hash[crypto_pwhash_STRBYTES];
  // The interactive limits: a login costs a fraction of a second, yet a
  // stolen hash costs an attacker as much for every guess.
  if (crypto_pwhash_str(hash, password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return {};
  }
  return hash;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  if (!EnsureSodium()) return false;
  // The check needs the hash's own terminating zero within the buffer size
  // libsodium reads; a longer text is no hash of ours.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace trv
