/*
 * Turns SIGUSR1 into a flag that is polled and cleared by TakeSaveRequest, so the save itself runs
 * in ordinary code and not inside the handler.
 */
#include "save_request.h"

#include <csignal>

namespace dravik::run {
namespace {

volatile std::sig_atomic_t gSaveRequested = 0;

void OnSaveRequest(int) {
  gSaveRequested = 1;
}

}  // namespace

void InstallSaveRequest() {
  struct sigaction action {};
  action.sa_handler = OnSaveRequest;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
}

bool TakeSaveRequest() {
  if (gSaveRequested == 0) return false;
  // Several signals before this call count as one request.
  gSaveRequested = 0;
  return true;
}

}  // namespace dravik::run
