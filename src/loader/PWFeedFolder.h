#pragma once
// The cache home holds one folder per feed, so that a cached feed serves only
// the feed it came from: a feed given for one run, or a feed stored in place
// of another, starts from its own folder (or from nothing) and leaves the
// other feeds' folders as they are.
//
// A feed's folder is named from a hash of the feed (never from the URL
// itself, so a hostile URL cannot steer a path) and records the feed inside,
// in "feed-url"; a folder whose record differs (a hash collision, a folder
// tampered with) is never served as this feed's: the next of a few names is
// tried instead. Folders are made whole under a temporary name and then
// renamed into place, so no loader ever sees one without its record.
//
// Earlier versions kept a single feed's cache straight in the cache home
// ("planet.json", "recent.plist", "photos/"). That cache belongs to the feed
// the user had stored (the "FeedURL" setting, or the built-in feed), never to
// a feed given for one run; the first start takes it over as it is into
// that feed's folder, file by file with rename, so nothing is fetched again.
//
// Several loaders (one per output, in this process or in others) may start at
// once. The take-over and the making and removing of folders run under an
// exclusive flock of ".lock" in the cache home, so two loaders never split
// the old cache between them nor make two folders for one feed. A loader
// holds a shared flock on its own feed's folder for as long as it uses it;
// removing a feed folder takes an exclusive one without waiting, so a folder
// in use is never removed.

#include <memory>
#include <string>
#include <vector>

// The name of the k-th place (0 first) for feed's folder in the cache home:
// "feed-" and the 16 hex digits of the feed's 64-bit FNV-1a hash, then "-k"
// when k > 0.
std::string PWFeedFolderName(const std::string &feed, int k);

class PWFeedFolder {
public:
    static constexpr int kPlaces = 8;  // names tried for one feed

    // The folder of feed in the cache home `home`, holding its shared lock.
    // Makes home and its missing parents (mode 0700), takes over the old
    // layout for storedFeed first ("" = leave it as it is), and finds or
    // makes the feed's folder (0700, with "photos/"). nullptr and *error when
    // home cannot be made or no place is left for the feed's folder.
    static std::unique_ptr<PWFeedFolder> open(const std::string &home, const std::string &feed,
                                              const std::string &storedFeed, std::string *error);
    ~PWFeedFolder();
    PWFeedFolder(const PWFeedFolder &) = delete;
    PWFeedFolder &operator=(const PWFeedFolder &) = delete;

    const std::string &path() const { return path_; }

private:
    PWFeedFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::string path_;
    int fd_;  // the folder, open with its shared lock; closed with the object
};

// The paths of the feed folders in home: its real folders named "feed-...".
std::vector<std::string> PWFeedFolders(const std::string &home);

// Removes the feed folders of home that hold no photo and that no
// PWFeedFolder (of this process or another) holds, and what a crash left of
// folders being made or removed. Only the files a feed folder holds and its
// "photos/" go; a folder that holds anything else stays. false and *error
// when the cache home cannot be locked; nothing is removed then.
bool PWRemoveIdleFeedFolders(const std::string &home, std::string *error);
