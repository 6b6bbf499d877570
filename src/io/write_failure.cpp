/*
 * Turns a failed file write into state on the Model and at most one message to the user.
 * OpenForSave opens the file and hands a failure to ReportWriteFailure, which first has
 * RecordWriteFailure note it and decide whether to speak.
 */
#include "io/write_failure.h"

#include <algorithm>

#include "model/text_format.h"

namespace dravik {

bool RecordWriteFailure(Model& m, const std::string& key) {
  m.Outcome.saveFailed = true;
  Notices& notices = m.Notices;
  std::vector<std::string>& failed = notices.failedFiles;
  const bool known = std::find(failed.begin(), failed.end(), key) != failed.end();
  if (!known) failed.push_back(key);
  // During periodic writes a key is told once; otherwise every repeat is told again.
  return !known || !notices.periodicWrites;
}

void ReportWriteFailure(Model& m, UserPort& port, const std::string& path,
                        const FileFailure& failure, bool replaced, const std::string& key) {
  // The failure is recorded even when no message follows; an empty key means the path identifies
  // the file.
  if (!RecordWriteFailure(m, key.empty() ? path : key)) return;
  using Step = FileFailure::Step;
  const std::string reason = failure.Reason();
  if (failure.step == Step::kOpen) {
    port.Message(OpenErrorLines(path, reason));
    return;
  }
  const char* what =
      failure.step == Step::kRename ? " could not be replaced: " : " could not be written: ";
  port.Message("The file " + path + what + reason + "." +
               (replaced ? " The previous file is unchanged." : ""));
}

std::string OpenErrorLines(const std::string& path, const std::string& reason) {
  return "An error occured opening the file" + std::string(kCrLf) + path + ": " + reason;
}

bool OpenForSave(Model& m, UserPort& port, AtomicFile& file) {
  const bool opened = file.Open();
  // A failure without an error number gives -1, so 0 only ever means opened.
  m.FileErr = opened ? 0 : (file.Failure()->error != 0 ? file.Failure()->error : -1);
  if (!opened) ReportWriteFailure(m, port, file.Path(), *file.Failure());
  return opened;
}

}  // namespace dravik
