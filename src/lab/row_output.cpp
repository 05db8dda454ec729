#include "lab/row_output.h"

#include <cerrno>
#include <cstring>

#include "platform/new_file.h"

namespace {

// Larger than any row, so that a row never leaves in two writes.
constexpr std::size_t kRowBufferSize = 1 << 16;

}  // namespace

RowOutput StandardOutputRows() {
  std::setvbuf(stdout, nullptr, _IOFBF, kRowBufferSize);
  return {stdout, "standard output"};
}

OpenOutcome OpenRowFile(const std::string& path, bool append, RowOutput& output,
                        std::string& error) {
  std::FILE* stream =
      append ? std::fopen(path.c_str(), "a") : CreateNewFile(path.c_str());
  if (stream == nullptr) {
    const int cause = errno;
    error = std::strerror(cause);
    return cause == EEXIST ? OpenOutcome::Exists : OpenOutcome::Failed;
  }
  std::setvbuf(stream, nullptr, _IOFBF, kRowBufferSize);
  output = {stream, path};
  return OpenOutcome::Opened;
}

bool OutputIsEmpty(RowOutput& output) {
  if (std::fseek(output.stream, 0, SEEK_END) != 0) return true;
  return std::ftell(output.stream) <= 0;
}

bool WriteWhole(RowOutput& output, std::string_view text, std::string& error) {
  errno = 0;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), output.stream) == text.size() &&
      std::fflush(output.stream) == 0;
  if (!written) {
    error = errno != 0 ? std::strerror(errno) : "write error";
    // What stayed in the buffer would only be tried again at exit.
    std::clearerr(output.stream);
  }
  return written;
}

void CloseRowOutput(RowOutput& output) {
  if (output.stream != nullptr && output.stream != stdout) {
    std::fclose(output.stream);
  }
  output.stream = nullptr;
}
