#pragma once
// Runs a command-line program the way a user would, for tests of the tools.
//
// runTool starts `program` (a path; PATH is not searched) directly with
// posix_spawn, argv[0] being the program and then `args` as they are: no
// shell stands between, so arguments need no quoting. Its standard input is
// `input` (through a file), its standard output and error go to files, all
// in a TempDir of the call's own that is removed before runTool returns. It
// waits for the program to end: a program that hangs hangs the test, and the
// test's own time limit ends it. The environment is the test's.
//
// status is the exit status, or -1 when the program did not exit normally
// (killed by a signal, such as a crash). A program that cannot be started is
// a test failure (ADD_FAILURE, naming the program and the reason) and gives
// status -1 with the reason in err.

#include <string>
#include <vector>

struct ToolRun {
    int status;  // exit status; -1 when the program did not exit normally
    std::string out, err;
};

ToolRun runTool(const std::string &program, const std::vector<std::string> &args,
                const std::string &input = "");
