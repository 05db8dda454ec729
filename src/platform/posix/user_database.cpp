#include "platform/posix/user_database.h"

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

// The password and group files, as login reads them.
constexpr const char* kPasswordFile = "/etc/passwd";
constexpr const char* kGroupFile = "/etc/group";

// The fields of one colon-separated line.
std::vector<std::string_view> FieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t colon = line.find(':');
    fields.push_back(line.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    line.remove_prefix(colon + 1);
  }
}

// A user or group number written in decimal, nothing else.
std::optional<unsigned long> NumberIn(std::string_view field) {
  if (field.empty() || field.size() > 10) return std::nullopt;
  unsigned long number = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  return number;
}

// Calls `take` with the fields of each line of `path` that has at least
// `fields` of them, until it returns true. Comment lines ('#') and the
// "+"/"-" lines of the old NIS compatibility syntax name nobody here.
template <typename Take>
void EachEntry(const char* path, std::size_t fields, Take take) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') {
      continue;
    }
    const std::vector<std::string_view> parts = FieldsOf(line);
    if (parts.size() >= fields && !parts[0].empty() && take(parts)) return;
  }
}

}  // namespace

std::optional<UserEntry> UserNumbered(uid_t user) {
  std::optional<UserEntry> found;
  // name:password:uid:gid:gecos:home:shell
  EachEntry(kPasswordFile, 4, [&](const std::vector<std::string_view>& parts) {
    const std::optional<unsigned long> uid = NumberIn(parts[2]);
    const std::optional<unsigned long> gid = NumberIn(parts[3]);
    if (!uid || !gid || *uid != user) return false;
    found = UserEntry{std::string(parts[0]), static_cast<gid_t>(*gid)};
    return true;
  });
  return found;
}

std::optional<std::string> GroupNameOf(gid_t group) {
  std::optional<std::string> found;
  // name:password:gid:member,member,...
  EachEntry(kGroupFile, 3, [&](const std::vector<std::string_view>& parts) {
    const std::optional<unsigned long> gid = NumberIn(parts[2]);
    if (!gid || *gid != group) return false;
    found = std::string(parts[0]);
    return true;
  });
  return found;
}

bool UserListedInGroup(const std::string& userName, gid_t primaryGroup,
                       gid_t group) {
  if (primaryGroup == group) return true;
  bool listed = false;
  EachEntry(kGroupFile, 4, [&](const std::vector<std::string_view>& parts) {
    const std::optional<unsigned long> gid = NumberIn(parts[2]);
    if (!gid || *gid != group) return false;
    std::string_view members = parts[3];
    while (!members.empty() && !listed) {
      const std::size_t comma = members.find(',');
      listed = members.substr(0, comma) == userName;
      members.remove_prefix(comma == std::string_view::npos ? members.size()
                                                            : comma + 1);
    }
    return listed;
  });
  return listed;
}

std::string UserNameOrNumber(uid_t user) {
  const std::optional<UserEntry> entry = UserNumbered(user);
  return entry ? entry->name : std::to_string(user);
}

std::string GroupNameOrNumber(gid_t group) {
  const std::optional<std::string> name = GroupNameOf(group);
  return name ? *name : std::to_string(group);
}
