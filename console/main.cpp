/*
 * Installs quit-signal handling first, then returns the test console's status.
 */
#include "console/test_console.h"
#include "platform/console_quit.h"

int main() {
  trv::InstallConsoleQuitSignals();
  return trv::RunTestConsole();
}
