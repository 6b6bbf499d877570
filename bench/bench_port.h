// The user port of a bench: messages go to standard error, questions take their default
// answers, and nothing else is shown.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "model/user_port.h"

namespace dravik::bench {

class BenchPort : public UserPort {
 public:
  void Message(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  std::string Ask(std::string_view, std::string_view answer) override {
    return std::string(answer);
  }
  void SetStatusText(std::string_view) override {}
  void Yield() override {}
};

}  // namespace dravik::bench
