// phm210-lab ports over a list of its own: the system's enumeration never
// lists pseudo-terminals, so the ports here are pseudo-terminals reached
// through links, and the access and busy columns come from the real checks.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "lab/diagnosis/ports_command.h"
#include "scratch_files.h"

namespace {

// A pseudo-terminal whose far end nobody has open, under a name that looks
// like an adapter's.
class FakeAdapter {
 public:
  FakeAdapter() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    terminal_ = ptsname(master_);
    // Another user must reach the link too.
    EXPECT_EQ(chmod(directory_.Path().c_str(), 0755), 0);
    path_ = directory_ / "ttyUSB7";
    EXPECT_EQ(symlink(terminal_.c_str(), path_.c_str()), 0);
  }
  ~FakeAdapter() { close(master_); }
  const std::string& Path() const { return path_; }
  const std::string& Terminal() const { return terminal_; }

 private:
  int master_ = -1;
  ScratchDirectory directory_{"ports"};
  std::string terminal_, path_;
};

ListedPort Listed(const std::string& path) {
  return {path, "0403:6001", "A1B2C3", "FTDI", "FT232R USB UART"};
}

TEST(Ports, TextShowsEachPortsFactsAndLeavesOutPseudoTerminals) {
  FakeAdapter adapter;
  const std::vector<PortRow> rows = PortRowsOf(
      {Listed(adapter.Path()), {adapter.Terminal(), "", "", "", ""}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(PortsText(rows), adapter.Path() +
                                 "\n"
                                 "  usb:          0403:6001\n"
                                 "  serial:       A1B2C3\n"
                                 "  manufacturer: FTDI\n"
                                 "  product:      FT232R USB UART\n"
                                 "  access:       this user may open it\n"
                                 "  busy:         no\n");
  EXPECT_EQ(PortsText({}), "no serial ports found\n");
}

TEST(Ports, JsonIsAnArrayOfObjectsWithNullForWhatIsNotTold) {
  FakeAdapter adapter;
  ListedPort bare{adapter.Path(), "", "", "", ""};
  const nlohmann::json ports =
      nlohmann::json::parse(PortsJson(PortRowsOf({bare})));
  ASSERT_TRUE(ports.is_array());
  ASSERT_EQ(ports.size(), 1u);
  const nlohmann::json& port = ports[0];
  EXPECT_EQ(port["path"], adapter.Path());
  EXPECT_EQ(port["usb_vid_pid"], nullptr);
  EXPECT_EQ(port["manufacturer"], nullptr);
  EXPECT_EQ(port["by_id"], nlohmann::json::array());
  EXPECT_EQ(port["may_open"], true);
  EXPECT_EQ(port["group_that_may_open"], nullptr);
  EXPECT_EQ(port["busy"], false);
  EXPECT_EQ(nlohmann::json::parse(PortsJson({})), nlohmann::json::array());
}

TEST(Ports, ABusyPortNamesTheProcessThatHasItOpen) {
  FakeAdapter adapter;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int device = open(adapter.Terminal().c_str(), O_RDWR | O_NOCTTY);
    (void)!write(ready[1], device >= 0 ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  const std::vector<PortRow> rows = PortRowsOf({Listed(adapter.Path())});
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].holders.size(), 1u);
  EXPECT_EQ(rows[0].holders[0].pid, holder);
  const std::string text = PortsText(rows);
  EXPECT_NE(text.find("  busy:         yes: " + rows[0].holders[0].name +
                      " (pid " + std::to_string(holder) + ")\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(nlohmann::json::parse(PortsJson(rows))[0]["busy"]);
}

// Root may open anything: the column is seen as the user nobody.
TEST(Ports, APortThisUserMayNotOpenNamesTheGroupThatMay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const passwd* nobody = getpwnam("nobody");
  const group* dialout = getgrnam("dialout");
  if (nobody == nullptr || dialout == nullptr) GTEST_SKIP() << "no nobody";
  FakeAdapter adapter;
  struct Case {
    mode_t mode;
    const char* access;
  };
  const Case cases[] = {
      {0660, "  access:       this user may not open it; group dialout may\n"},
      {0600, "  access:       this user may not open it\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chown(adapter.Terminal().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(adapter.Terminal().c_str(), c.mode), 0);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0) {
        _exit(126);
      }
      const std::string text = PortsText(PortRowsOf({Listed(adapter.Path())}));
      (void)!write(output[1], text.data(), text.size());
      _exit(0);
    }
    close(output[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(text.find(c.access), std::string::npos) << text;
  }
}

}  // namespace
