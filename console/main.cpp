#include "console/test_console.h"

int main() { return RunTestConsole(); }
