#pragma once
// Files shipped beside the program: share/perlwing-photos/ next to the bin/
// folder that holds the running executable, in the build tree as in an
// installation.

#include <string>

// The path of the resource `name` when that file exists, else "".
std::string PWResourcePath(const std::string &name);
