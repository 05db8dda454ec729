#pragma once
// Seam: whether a file that holds a secret (a broker's password) is kept
// from the other users of the computer.

#include <optional>
#include <string>

// The permission bits of the file at `path`, as chmod writes them (0644),
// when users other than its owner may read or change it; nothing when only
// the owner may, when the file cannot be looked at (reading it will say
// why), or on a system whose files carry access lists instead of such bits
// (Windows, where a file in the user's profile is private already).
std::optional<unsigned> SecretFileOpenToOthers(const std::string& path);
