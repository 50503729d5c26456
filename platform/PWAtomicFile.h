#pragma once
// Whole-file writes that a reader never sees half done: the bytes go to a
// temporary file in the destination's folder, are flushed to the disk, and
// the temporary file is then renamed over the destination. A reader (in this
// process or another) sees either the old file or the new one; a crash or a
// failed write leaves the old file as it was. Two writers racing on one path
// each leave a whole file; the last rename wins.
//
// The temporary file is named ".<name>.XXXXXX" beside the destination (with
// writeWith, followed by the suffix the caller gives) and is removed when the
// write fails. A file that replaces another keeps its
// permission bits; a new file gets 0644. Any thread may call it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class PWAtomicFile {
public:
    // Writes bytes to path; true on success. On failure the destination is
    // unchanged, *error (when given) says why, naming the path, and errno
    // holds the system's reason (EROFS, ENOSPC, EISDIR...).
    static bool write(const std::string &path, std::string_view bytes,
                      std::string *error = nullptr);

    // Writes the file a name-taking writer (an image writer) makes, by the
    // same rules: fill gets the temporary file's name and writes the whole
    // file there, answering false with its own *error when it cannot. The
    // name ends in suffix (".shot.XXXXXX.png" for "shot" and ".png"), so a
    // writer that picks its format by the name writes the one the caller
    // chose, whatever the destination is called. On failure the destination
    // is unchanged, the temporary file is gone and *error is fill's text, or
    // the system's reason naming path as write() gives it.
    using Filler = std::function<bool(const std::string &temporary, std::string *error)>;
    static bool writeWith(const std::string &path, const std::string &suffix, const Filler &fill,
                          std::string *error = nullptr);

    // The most read() takes by default: the HTTP client's body limit, so
    // that anything fetched and stored can be read back.
    static constexpr size_t kMaxReadBytes = size_t(64) << 20;

    // Reads a whole file into *bytes; false with *error when it cannot be
    // read (a missing file included: errno ENOENT is left in errno). Only a
    // regular file (or a link to one) is read, and only when it holds at most
    // maxBytes: the file is opened without blocking, so a named pipe or a
    // device standing at the path (a FIFO, /dev/zero) is refused at once
    // instead of blocking the caller or filling its memory.
    static bool read(const std::string &path, std::string *bytes, std::string *error = nullptr,
                     size_t maxBytes = kMaxReadBytes);

    // Opens a file for reading without blocking (O_NONBLOCK, close-on-exec)
    // and answers its descriptor only when it is a regular file of at most
    // maxBytes; else -1 with *error and errno set (EINVAL for a file that is
    // not regular, EFBIG for one too large). The caller closes it.
    static int openRegular(const std::string &path, size_t maxBytes, std::string *error = nullptr);
};
