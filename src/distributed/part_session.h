// One process's side of a run shared among processes: its communicator, and the user port it
// talks through. Process 0 talks to the user; the others keep quiet, remembering their last
// message so that a refusal on any process reaches the user through process 0.
#pragma once

#include <string>
#include <string_view>

#include "distributed/communicator.h"
#include "model/user_port.h"

namespace dravik {

// The port of every process but the first: messages are kept, questions get their default
// answer, and nothing else reaches anyone.
class SilentPort : public UserPort {
 public:
  void Message(std::string_view text) override { last_ = std::string(text); }
  std::string Ask(std::string_view, std::string_view defaultAnswer) override {
    return std::string(defaultAnswer);
  }
  void SetStatusText(std::string_view) override {}
  void Yield() override {}
  const std::string& LastMessage() const { return last_; }

 private:
  std::string last_;
};

class PartSession {
 public:
  // `first` is the user's port, used on process 0 only.
  PartSession(const Communicator& comm, UserPort& first)
      : comm_(comm), port_(comm.IsFirst() ? first : silent_) {}

  const Communicator& Comm() const { return comm_; }
  UserPort& Port() { return port_; }
  bool IsFirst() const { return comm_.IsFirst(); }

  // Whether every process succeeded at a step they all took; when one did not, the user is
  // told (once, by process 0) the message of the first that failed, and every process returns
  // false.
  bool Agree(bool ok);

 private:
  const Communicator& comm_;
  SilentPort silent_;
  UserPort& port_;
};

}  // namespace dravik
