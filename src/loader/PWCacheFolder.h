#pragma once
// The loader's cache folder, shared by every loader of the user (in this
// process or another) and by later runs:
//
//   planet.json   the last feed read from the network, byte for byte
//   recent.plist  the articles shown most recently (PWRecentList.h)
//   photos/       one file per photo, named "<article id>-<attachment name>",
//                 holding the downloaded bytes unchanged
//
// Every file in it is written atomically (PWAtomicFile.h); the temporary
// files begin with ".", which pruning passes by.

#include <string>

// "Perlwing Photos" in the user's caches folder ($XDG_CACHE_HOME when it is
// set and absolute, else ~/.cache). Nothing is created here.
std::string PWCacheFolder();

// Whether path holds a file the cache may use: a regular file (or a link to
// one) of at most PWAtomicFile::kMaxReadBytes, the most a download can bring.
// A named pipe, a device, a folder or a larger file standing under a cache
// name is not a cached file: reading it could block or never end. The photo
// is then fetched again, and the download replaces the entry where it can.
bool PWIsCacheFile(const std::string &path);
