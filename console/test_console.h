// The test console: starts the card, shows the menu of single-key tests and
// runs them until key 0.
#pragma once

namespace trv {

// The program's main function. A closed standard input counts as ESC inside
// a test and as key 0 at the menu, and so does a request to end (see
// console_quit.h): the running test cleans up, the card is ended, and the
// request's status (128 + the signal's number) is returned; 0 otherwise.
int RunTestConsole();

}  // namespace trv
