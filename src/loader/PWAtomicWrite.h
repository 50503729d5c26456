#pragma once
// Writing a cache file so that no reader, and no crash, sees half of it: the
// bytes go to a new temporary file in the same folder (its name begins with
// ".", so pruning passes it by), which then takes the file's name. Two
// writers of the same file at once each write their own temporary file; the
// later rename wins, and either result is whole.

#include <cstddef>
#include <string>

// false (and no file changed) when the temporary file cannot be made or
// written, or the rename fails; the temporary file is removed then.
bool PWWriteFileAtomically(const std::string &path, const void *bytes, size_t size);
