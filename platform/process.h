// Starting a helper program, and the platform version word.
#pragma once

#include <cstdint>

namespace trv {

class ProcessService {
 public:
  virtual ~ProcessService() = default;
  // Starts the program `name`, found in the folder of our own executable
  // (never the current directory), with its output discarded; does not wait.
  // True when it was started.
  virtual bool StartHidden(const char* name) = 0;
  // The platform version word; its top bit marks an old system that needs a
  // reboot after a driver install. It is never set on this platform.
  virtual uint32_t VersionWord() = 0;
};

// Installs `service` (null restores the real one).
void SetProcessService(ProcessService* service);
ProcessService& Processes();

}  // namespace trv
