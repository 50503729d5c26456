#pragma once
// Whole-file writes that a reader never sees half done: the bytes go to a
// temporary file in the destination's folder, are flushed to the disk, and
// the temporary file is then renamed over the destination. A reader (in this
// process or another) sees either the old file or the new one; a crash or a
// failed write leaves the old file as it was. Two writers racing on one path
// each leave a whole file; the last rename wins.
//
// The temporary file is named ".<name>.XXXXXX" beside the destination and is
// removed when the write fails. A file that replaces another keeps its
// permission bits; a new file gets 0644. Any thread may call it.

#include <string>
#include <string_view>

class PWAtomicFile {
public:
    // Writes bytes to path; true on success. On failure the destination is
    // unchanged and *error (when given) says why, naming the path.
    static bool write(const std::string &path, std::string_view bytes, std::string *error = nullptr);

    // Reads a whole file into *bytes; false with *error when it cannot be
    // read (a missing file included: errno ENOENT is left in errno).
    static bool read(const std::string &path, std::string *bytes, std::string *error = nullptr);
};
