// The names of users and groups, read from /etc/passwd and /etc/group
// without the C library's name-service modules, against the C library's own
// lookups of the same files: every user and group of this machine.
#include "platform/posix/user_database.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The numbers in the third field of each line of a colon-separated file.
std::vector<unsigned long> NumbersListedIn(const char* path) {
  std::vector<unsigned long> numbers;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    const std::size_t third = line.find(':', second + 1);
    if (third == std::string::npos) continue;
    numbers.push_back(std::stoul(line.substr(second + 1, third - second - 1)));
  }
  return numbers;
}

TEST(UserDatabase, EveryUserIsNamedAsTheCLibraryNamesIt) {
  const std::vector<unsigned long> users = NumbersListedIn("/etc/passwd");
  ASSERT_FALSE(users.empty());
  for (const unsigned long number : users) {
    const uid_t user = static_cast<uid_t>(number);
    const passwd* expected = getpwuid(user);
    ASSERT_NE(expected, nullptr) << user;
    const std::optional<UserEntry> entry = UserNumbered(user);
    ASSERT_TRUE(entry.has_value()) << user;
    EXPECT_EQ(entry->name, expected->pw_name) << user;
    EXPECT_EQ(entry->primaryGroup, expected->pw_gid) << user;
    EXPECT_EQ(UserNameOrNumber(user), expected->pw_name);
  }
}

TEST(UserDatabase, EveryGroupIsNamedAndItsMembersListed) {
  const std::vector<unsigned long> groups = NumbersListedIn("/etc/group");
  ASSERT_FALSE(groups.empty());
  for (const unsigned long number : groups) {
    const gid_t group = static_cast<gid_t>(number);
    const ::group* expected = getgrgid(group);
    ASSERT_NE(expected, nullptr) << group;
    EXPECT_EQ(GroupNameOrNumber(group), expected->gr_name) << group;
  }
  // Membership as a new login gets it, for every user and group.
  for (const unsigned long number : NumbersListedIn("/etc/passwd")) {
    const passwd* user = getpwuid(static_cast<uid_t>(number));
    ASSERT_NE(user, nullptr);
    const std::string name = user->pw_name;
    const gid_t primary = user->pw_gid;
    int count = 256;
    std::vector<gid_t> memberOf(static_cast<std::size_t>(count));
    ASSERT_GE(getgrouplist(name.c_str(), primary, memberOf.data(), &count), 0);
    memberOf.resize(static_cast<std::size_t>(count));
    for (const unsigned long groupNumber : groups) {
      const gid_t group = static_cast<gid_t>(groupNumber);
      const bool expected =
          std::find(memberOf.begin(), memberOf.end(), group) != memberOf.end();
      EXPECT_EQ(UserListedInGroup(name, primary, group), expected)
          << name << " in group " << group;
    }
  }
}

TEST(UserDatabase, NumbersNobodyHasAreShownAsNumbers) {
  const uid_t unknown = 4000000000u;
  ASSERT_EQ(getpwuid(unknown), nullptr);
  EXPECT_FALSE(UserNumbered(unknown).has_value());
  EXPECT_EQ(UserNameOrNumber(unknown), "4000000000");
  ASSERT_EQ(getgrgid(unknown), nullptr);
  EXPECT_EQ(GroupNameOrNumber(unknown), "4000000000");
  EXPECT_FALSE(UserListedInGroup("root", 0, unknown));
}

}  // namespace
