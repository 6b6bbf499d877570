// Telling the user that a file could not be written, without telling it at every iteration: the
// writes of the end-of-iteration actions report a file once per run, every other write (a
// command, the save at the end of a batch run) at every failure. Either way the file is kept in
// the model's Notices and the failure in its Outcome, so that a front end can say at the end
// that the run lost output.
#pragma once

#include <string>

#include "io/atomic_file.h"
#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Records that `key` (a file's path, or the name pattern of a series of files such as the
// pictures) could not be written; true when it should be told, false when this run has told it
// already.
bool RecordWriteFailure(Model& m, const std::string& key);

// Records the failure and, unless already told, shows the open error (OpenErrorLines) for a file
// that could not be opened, or "The file PATH could not be written: REASON." (or "could not be
// replaced", for the final rename) for any later step. `replaced` adds that the previous file is
// unchanged. `key` defaults to the path.
void ReportWriteFailure(Model& m, UserPort& port, const std::string& path,
                        const FileFailure& failure, bool replaced = true,
                        const std::string& key = {});

// The one form of the message for a file that could not be opened, read or written alike: "An
// error occured opening the file" on a line of its own, then "PATH: REASON".
std::string OpenErrorLines(const std::string& path, const std::string& reason);

// Opens `file` and sets FileErr to the system's error number of the open (0 when it opened);
// a failure is reported as above. Returns whether the file is open.
bool OpenForSave(Model& m, UserPort& port, AtomicFile& file);

// Marks the writes of the end-of-iteration actions for as long as it lives.
class PeriodicWrites {
 public:
  explicit PeriodicWrites(Model& m) : m_(m), before_(m.Notices.periodicWrites) {
    m_.Notices.periodicWrites = true;
  }
  ~PeriodicWrites() { m_.Notices.periodicWrites = before_; }
  PeriodicWrites(const PeriodicWrites&) = delete;
  PeriodicWrites& operator=(const PeriodicWrites&) = delete;

 private:
  Model& m_;
  bool before_;
};

}  // namespace dravik
