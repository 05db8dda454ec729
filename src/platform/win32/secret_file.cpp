#include "platform/secret_file.h"

// Windows keeps who may read a file in its access list, which a file in the
// user's profile inherits private; the permission bits the C library shows
// there say nothing about other users.
std::optional<unsigned> SecretFileOpenToOthers(const std::string&) {
  return std::nullopt;
}
