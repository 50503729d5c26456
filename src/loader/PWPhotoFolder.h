#pragma once
// Removing photos from the cache's photos folders: the ones that have left the
// feed (pruning, after each network read of the feed, in that feed's folder)
// and the ones shown least recently once the photos of every feed together
// have outgrown the size limit (trimming, after each download).
//
// The folder is shared with other loaders and with whatever the user keeps
// there, so both remove as little as they can get wrong: only entries that
// are regular files (pruning also symbolic links: the link goes, never what it
// points to), never a folder or anything inside one, and never a name
// beginning with "." (the temporary files of writers at work among them).
// The folder itself must be a real folder: when "photos" is a symbolic link
// or not a folder at all, nothing is removed, since whatever it leads to is
// not the cache's. The folder is opened once without following a link and
// every entry is looked at and removed relative to it, so a folder swapped
// for a link half-way cannot redirect the removals.
//
// Runs on the loader thread; several loaders (in this process or another) may
// prune and trim the same folder at once: an entry another has removed first
// is simply gone.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Removes from the folder every regular file and symbolic link whose name is
// neither in keep nor begins with ".". A folder that does not exist holds
// nothing to prune (true). false and *error ("<folder> is a symbolic link,
// not a folder", "... is not a folder", or the system's text) when the folder
// cannot be opened as a real folder; nothing is removed then.
bool PWPrunePhotos(const std::string &folder, const std::set<std::string> &keep,
                   std::string *error);

// Keeps the photos of the folders (their regular files whose names do not
// begin with ".") within limitBytes in all: while their sizes add up to more
// than that, removes the one modified longest ago, whichever folder holds it
// (ties by path), passing by those whose paths ("<folder>/<name>") are in
// keep, which count all the same (so the folders may stay above the limit
// when they alone exceed it). A folder that does not exist holds nothing.
// false and *error, as for PWPrunePhotos, for the first folder that cannot be
// opened as a real folder: its entries are neither counted nor removed,
// while the other folders are trimmed all the same.
bool PWTrimPhotos(const std::vector<std::string> &folders, uint64_t limitBytes,
                  const std::set<std::string> &keep, std::string *error);
