#include "lab/common/row_output.h"

#include <cerrno>
#include <cstring>

#include "platform/record_output.h"

RowOutput StandardOutputRows() {
  return {StandardOutputRecord(), "standard output"};
}

OpenOutcome OpenRowFile(const std::string& path, bool append, RowOutput& output,
                        std::string& error) {
  int cause = 0;
  const int descriptor = OpenRecordFile(path.c_str(), append, cause);
  if (descriptor < 0) {
    error = std::strerror(cause);
    return cause == EEXIST ? OpenOutcome::Exists : OpenOutcome::Failed;
  }
  output = {descriptor, path};
  return OpenOutcome::Opened;
}

bool OutputIsEmpty(const RowOutput& output) {
  return RecordFileLength(output.descriptor) <= 0;
}

bool WriteWhole(RowOutput& output, std::string_view text, std::string& error) {
  const std::int64_t before = RecordFileLength(output.descriptor);
  const int cause = WriteRecord(output.descriptor, text);
  if (cause == 0) return true;
  error = std::strerror(cause);
  // What part of the text reached the file is taken back: a reader of the
  // record must never meet a row cut short.
  if (before >= 0) CutRecordFileTo(output.descriptor, before);
  return false;
}

std::int64_t OutputLength(const RowOutput& output) {
  return RecordFileLength(output.descriptor);
}

void CutOutputTo(RowOutput& output, std::int64_t length) {
  if (length >= 0) CutRecordFileTo(output.descriptor, length);
}

void CloseRowOutput(RowOutput& output) {
  if (IsOpen(output) && output.descriptor != StandardOutputRecord()) {
    CloseRecordFile(output.descriptor);
  }
  output.descriptor = -1;
}
