#pragma once
// A fresh folder under /tmp for one test's files, removed with everything in
// it by the destructor.
//
// path() is empty when the folder could not be made; callers that cannot go
// on without it check that (ASSERT_FALSE(dir.path().empty())) before using
// file() or write(), which would otherwise name paths under "/".

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // The full path of a file in the folder (it need not exist).
    std::string file(const std::string &relative) const { return path_ + "/" + relative; }
    // Writes a file (relative to the folder; folders on the way are made).
    void write(const std::string &relative, const std::string &bytes) const;
    // A file's bytes; empty when it is missing or cannot be read.
    std::string read(const std::string &relative) const;

private:
    std::string path_;
};
