#pragma once
// perlwing-photos --check-feed [URL]: reads a feed as the loader does and
// shows what the show would contain, or why the feed is refused. Nothing in
// the cache folder is read, written or pruned.
//
// For each usable article, in feed order, one line "ID<TAB>TITLE<TAB>SUBTITLE"
// and then one line "<TAB>URL<TAB>CACHE-FILE-NAME" for each of its photos;
// exit status 0. A tab, line feed or carriage return inside a field is
// printed as a space, so that every record stays one line. A feed that
// cannot be fetched or is refused: the loader's log line on stderr, exit
// status 1; a feed without any usable article: "no usable article" on
// stderr, exit status 1.

#include <string>

// Checks the feed at url, printing as above; returns the exit status.
int PWCheckFeed(const std::string &url);
