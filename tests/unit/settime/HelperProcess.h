// The clock-setting helper of the build tree as a process of its own: started with the clock
// guard preloaded, given bytes on its standard input, its answer read from its standard output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class HelperProcess {
public:
  // Starts the helper. `environment` comes on top of the guard's variables; `inherited` is a
  // descriptor left open (not close-on-exec) into the helper, or -1.
  explicit HelperProcess(std::vector<std::string> environment = {}, int inherited = -1);
  ~HelperProcess();  // kills the helper if it still runs
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Writes the request and closes the helper's input.
  void Send(const std::vector<std::uint8_t>& request);

  // Everything the helper wrote, until it ended (at most 5 s); then its exit status.
  std::vector<std::uint8_t> ReadAll();
  int Wait();

private:
  pid_t pid_ = -1;
  int channel_ = -1;
};

}  // namespace testing_support
