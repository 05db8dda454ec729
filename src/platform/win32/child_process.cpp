#include "platform/child_process.h"

#include <windows.h>

#include <algorithm>

namespace {

// The program's full path as CreateProcess would find it: the folder of this
// program, the current folder, the system folders and PATH, with ".exe"
// added when the name has no extension.
bool FindProgram(const std::string& program, std::string& path) {
  char found[MAX_PATH];
  const DWORD length = SearchPathA(nullptr, program.c_str(), ".exe",
                                   sizeof found, found, nullptr);
  if (length == 0 || length >= sizeof found) return false;
  path.assign(found, length);
  return true;
}

}  // namespace

int RunWithInput(const std::string& program, const std::string& input) {
  std::string path;
  if (!FindProgram(program, path)) return kChildNotFound;
  // The child inherits only the reading end of the pipe; the writing end
  // stays ours, so that closing it ends the child's input.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE childInput = nullptr;
  HANDLE ourEnd = nullptr;
  if (!CreatePipe(&childInput, &ourEnd, &inherited, 0)) return kChildFailed;
  SetHandleInformation(ourEnd, HANDLE_FLAG_INHERIT, 0);

  // The helper writes only where its script tells it: whatever it would put
  // on standard output must not mix into this program's own output.
  const HANDLE nowhere =
      CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = nowhere;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string commandLine = "\"" + path + "\"";
  PROCESS_INFORMATION child{};
  const BOOL started =
      CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     0, nullptr, nullptr, &startup, &child);
  CloseHandle(childInput);
  if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
  if (!started) {
    CloseHandle(ourEnd);
    return kChildFailed;
  }
  CloseHandle(child.hThread);
  // A child that stops reading early fails the write; the rest is dropped.
  std::size_t sent = 0;
  while (sent < input.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(input.size() - sent, 1u << 20));
    if (!WriteFile(ourEnd, input.data() + sent, chunk, &written, nullptr) ||
        written == 0) {
      break;
    }
    sent += written;
  }
  CloseHandle(ourEnd);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  const BOOL known = GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  return known ? static_cast<int>(status) : kChildFailed;
}
