#pragma once
// Running a tool whose work outlives the test and must never be cut in half, as useradd and userdel changing the
// machine's account files. Whatever stops the test lets the tool finish: Ctrl-C or a kill sent to the test's
// process group, and a timeout that kills the test with all its descendants (ctest's way). The tool runs in a
// session of its own, outside the test's process tree, with every signal it can be spared blocked, and has its
// input whole before it starts.

#include <string>
#include <vector>

namespace tarvo::test {

// Runs argv (argv[0] a path) with input on its standard input (at most a pipe's atomic size) and no output, and
// waits at most a minute for it: whether it exited with 0. Gone past the wait, it still finishes on its own.
bool RunShielded(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace tarvo::test
