// Feeds arbitrary bytes to the stop poll as the stop request file "checkstop" of the current
// directory. A request must end the run and reset the file to " 0 "; anything else must leave
// the run going and the file as it was.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "io/stop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(dravik::kStopFileName);
  dravik::fuzz::WriteBytes(path, data, size);
  dravik::Model model;
  dravik::fuzz::QuietPort port;
  const bool request = dravik::PollStop(model, port);
  std::ifstream in(path, std::ios::binary);
  const std::string after(std::istreambuf_iterator<char>(in), {});
  if (request != (model.StopRun == 1)) std::abort();
  if (request && after != " 0 \r\n") std::abort();
  if (!request && after != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  return 0;
}
