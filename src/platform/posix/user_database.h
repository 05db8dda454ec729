#pragma once
// Users and groups by number, read from the files /etc/passwd and
// /etc/group themselves. The C library's lookups load its name-service
// modules at run time, which a statically linked program cannot do safely;
// the names here only make a message readable, so a user known elsewhere
// (a directory service) is simply shown by number.

#include <sys/types.h>

#include <optional>
#include <string>

struct UserEntry {
  std::string name;
  gid_t primaryGroup = 0;
};

// The entry of `user` in the password file, if it has one.
std::optional<UserEntry> UserNumbered(uid_t user);

// The name of `group` in the group file, if it has one.
std::optional<std::string> GroupNameOf(gid_t group);

// Whether the group file lists `userName` among the members of `group`, or
// `group` is the user's primary one: what a new login would give them.
bool UserListedInGroup(const std::string& userName, gid_t primaryGroup,
                       gid_t group);

// The name of `user`, or its number where the password file has none.
std::string UserNameOrNumber(uid_t user);

// The name of `group`, or its number where the group file has none.
std::string GroupNameOrNumber(gid_t group);
