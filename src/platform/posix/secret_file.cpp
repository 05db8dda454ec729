#include "platform/secret_file.h"

#include <sys/stat.h>

std::optional<unsigned> SecretFileOpenToOthers(const std::string& path) {
  struct stat facts;
  if (stat(path.c_str(), &facts) != 0) return std::nullopt;
  // As ssh judges a private key: any access by the group or by others.
  if ((facts.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
  return static_cast<unsigned>(facts.st_mode & 07777);
}
