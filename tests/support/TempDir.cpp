/*
 * Makes a uniquely named folder, reads and writes files below it, and deletes the tree on
 * destruction.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
    char tmpl[] = "/tmp/pw-test-XXXXXX";
    // mkdtemp fills in the X characters of tmpl in place, hence the writable array.
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string &relative, const std::string &bytes) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // write returns.
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string TempDir::read(const std::string &relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
