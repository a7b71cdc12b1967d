#pragma once

// The table reader's way in. The reader is the program's own file started
// anew with an argument of its own, so every program whose sessions start a
// reader calls this first thing in main, before anything of its own starts.
// Started as the reader by its parent, the process serves as the reader and
// ends here; started so by hand, it says so on standard error and ends with
// status 2. Otherwise returns at once, having noted that this program lets
// a reader in (a reader is started only then). Raises nothing.
void serveIfStartedAsTableReader(int argc, char** argv);
