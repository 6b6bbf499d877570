// The runner's signals: the handlers and the little state they write.
#include "signals.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>

#include "exit_status.h"
#include "io/atomic_file.h"

namespace dravik::run {
namespace {

// Set by the handler of the stop signals; the only state it writes.
volatile std::sig_atomic_t gSignals = 0;
volatile std::sig_atomic_t gLastSignal = 0;
// Set by the handler of SIGUSR1, cleared by the save it asks for.
volatile std::sig_atomic_t gSaveRequested = 0;
// Set once before the run, read by the handler: the model directory and the part of a temporary
// file's name that marks it as this process's (TemporaryMarkOf), copied here because the handler
// may not allocate.
int gModelDir = -1;
char gOwnMark[32] = {};
// Set once before the run under mpirun, read by the handler.
bool gOutputMayStall = false;

bool HasOwnMark(const char* name) {
  for (const char* at = name; *at != '\0'; ++at) {
    std::size_t i = 0;
    while (gOwnMark[i] != '\0' && at[i] == gOwnMark[i]) ++i;
    if (gOwnMark[i] == '\0') return true;
  }
  return false;
}

// Removes this process's temporary files from the model directory, with system calls only, as
// a signal handler may.
void RemoveOwnTemporaries() {
  if (gModelDir < 0 || gOwnMark[0] == '\0') return;
  struct Entry {  // the head of struct linux_dirent64
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[4096];
  lseek(gModelDir, 0, SEEK_SET);
  for (;;) {
    const long n = syscall(SYS_getdents64, gModelDir, buffer, sizeof buffer);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
      if (HasOwnMark(entry->name)) unlinkat(gModelDir, entry->name, 0);
      at += entry->length;
    }
  }
}

// Makes writes to standard output and error fail rather than wait, with system calls only. A
// write that waits when the signal comes is begun again (SA_RESTART) and then fails at once.
void NeverWaitForOutput() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
}

void OnSignal(int sig) {
  if (gSignals > 0) {  // the second signal: no more waiting
    RemoveOwnTemporaries();
    _exit(ExitStatus::kHardStop);
  }
  if (gOutputMayStall) NeverWaitForOutput();
  gLastSignal = sig;
  gSignals = gSignals + 1;
}

void OnSaveRequest(int) {
  gSaveRequested = 1;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;  // a save under way goes on; the run ends after the iteration
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  action.sa_handler = OnSaveRequest;
  sigaction(SIGUSR1, &action, nullptr);
  // A write beyond a file-size limit then fails with EFBIG and is told like any failed save,
  // instead of killing the run in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
}

// Lets the handler find this process's temporary files in `dir`.
void WatchTemporaries(const std::string& dir) {
  gModelDir = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string mark = TemporaryMarkOf(getpid());
  if (mark.size() < sizeof gOwnMark) std::memcpy(gOwnMark, mark.c_str(), mark.size() + 1);
}

void DropStalledOutputOnStop() {
  gOutputMayStall = true;
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
}

int StopSignals() {
  return gSignals;
}

int LastStopSignal() {
  return gLastSignal;
}

bool TakeSaveRequest() {
  if (gSaveRequested == 0) return false;
  gSaveRequested = 0;
  return true;
}

}  // namespace dravik::run
