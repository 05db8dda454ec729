#include "test_locales.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

const char* const kFrench = "fr_FR.UTF-8";

// Built once per build tree. Tests run in parallel, so each process builds
// into a folder of its own and renames it into place; the first rename wins
// and the others find it there.
std::optional<std::string> FrenchLocaleDirectory() {
  static std::once_flag once;
  static std::optional<std::string> directory;
  std::call_once(once, [] {
    const std::string base = std::string(PHM210_BUILD_DIR) + "/test-locales";
    const std::string ready = base + "/" + kFrench;
    const std::string test = "test -f " + ready + "/LC_NUMERIC";
    if (std::system(test.c_str()) != 0) {
      const std::string mine = base + "/building-" + std::to_string(getpid());
      const std::string build = "mkdir -p " + base + " && localedef -i fr_FR " +
                                "-f UTF-8 " + mine + " 2>/dev/null; " +
                                "mv -T " + mine + " " + ready +
                                " 2>/dev/null; rm -rf " + mine;
      std::system(build.c_str());
    }
    if (std::system(test.c_str()) == 0) directory = base;
  });
  return directory;
}

}  // namespace

std::vector<std::string> LabTestLocales() { return {"C.UTF-8", kFrench}; }

std::optional<EnvironmentSettings> LocaleEnvironment(
    const std::string& locale) {
  if (locale != kFrench) return EnvironmentSettings{{"LC_ALL", locale}};
  const std::optional<std::string> directory = FrenchLocaleDirectory();
  if (!directory) return std::nullopt;
  return EnvironmentSettings{{"LOCPATH", *directory}, {"LC_ALL", locale}};
}

std::string LocaleTestName(const std::string& locale) {
  std::string name = locale;
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return name;
}
