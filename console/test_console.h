// The test console: starts the card, shows the menu of single-key tests and
// runs them until key 0.
#pragma once

// The program's main function: returns 0 in every case. A closed standard
// input counts as ESC inside a test and as key 0 at the menu.
int RunTestConsole();
