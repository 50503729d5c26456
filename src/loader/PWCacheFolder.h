#pragma once
// The loader's cache home, "Perlwing Photos" in the user's caches folder,
// shared by every loader of the user (in this process or another) and by
// later runs. It holds one folder per feed (PWFeedFolder.h), so that a
// cached feed serves only the feed it came from:
//
//   .lock                   taken while feed folders are made, moved or removed
//   feed-<hash>/            the folder of one feed (the hash of its URL)
//     feed-url              the feed's URL, checked whenever the folder is used
//     planet.json           the last feed read from the network, byte for byte
//     recent.plist          the articles shown most recently (PWRecentList.h)
//     photos/               one file per photo, named "<article id>-<attachment
//                           name>", holding the downloaded bytes unchanged; its
//                           modification time is when a slide was last made
//                           from it
//
// The home and its missing parents are made with mode 0700, as the XDG base
// directory rules ask; so are the feed folders. A cache of the earlier
// layout (planet.json, recent.plist and photos/ straight in the home) is
// moved into the stored feed's folder at the first start.
//
// Every file in it is written atomically (PWAtomicFile.h); the temporary
// files begin with ".", which pruning and trimming pass by. Photos leave a
// feed's folder when they leave that feed and, the least recently shown
// first whichever feed they belong to, when the photos of all feeds together
// outgrow the limit (PWPhotoFolder.h); a feed folder left without photos then
// goes too, unless a loader is using it.

#include <cstdint>
#include <string>

#include "PWSettings.h"

// The setting that bounds the cache home's photos: "CacheLimitMB"
// (PWSettings::kCacheLimitMB, with its registered value and its least), an
// integer of MiB (1,048,576 bytes); less than its least counts as the least.
// After each download the photos shown least recently are removed until the
// photos of every feed together are within it (PWPhotoFolder.h).

// The limit in bytes for a setting of mb MiB: at least the setting's least.
uint64_t PWCacheLimitBytes(long long mb);

// The cache home: "Perlwing Photos" in the user's caches folder
// ($XDG_CACHE_HOME when it is set and absolute, else ~/.cache). Nothing is
// created here.
std::string PWCacheFolder();

// Whether path holds a file the cache may use: a regular file (or a link to
// one) of at most PWAtomicFile::kMaxReadBytes, the most a download can bring.
// A named pipe, a device, a folder or a larger file standing under a cache
// name is not a cached file: reading it could block or never end. The photo
// is then fetched again, and the download replaces the entry where it can.
bool PWIsCacheFile(const std::string &path);
