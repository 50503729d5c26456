#pragma once
// PWLoader: where the slideshow view gets its photos.
//
// The view makes one loader each time its animation starts, with the feed
// URL, its own pixel size and the largest texture side, makes itself the
// delegate, starts it and asks for slides one at a time (want). Each loader
// owns one background thread, which does everything slow: it loads the trust
// anchors, finds or makes its feed's folder in the cache home
// (PWFeedFolder.h), reads the recent list and the cached feed from it, and
// then makes one slide for each slide wanted (makeSlide), never working ahead
// of the view. A finished slide is posted to the main thread and reaches the
// delegate as loaderDidLoad; when no slide can be made, a waiting note is
// posted instead (loaderIsWaiting) and the thread sleeps kWaitSeconds before
// it tries again. After each delivery, and after each pass that made no
// slide, the feed is fetched again when the last network read is more than
// kRefreshSeconds old (a feed read only from the cache has never been read)
// and the loader is not in its offline back-off (kOfflineSeconds); a new feed
// read after a failed pass is tried at once.
//
// Threads. setDelegate, start, want and stop are called on the main thread,
// and the posted deliveries run there (when the host drains its PWMainQueue).
// The loader's mutex guards only the request counter, the stop flag and the
// end flag (clang checks it: PWMutex.h); every other field belongs to the
// loader thread once it has started. stop clears the delegate, sets the flag
// and cancels the thread's exchanges (the thread is bound to the loader's
// cancel handle), so a fetch under way ends at once whatever it waits on; the
// thread ends at its next look at the flag (after the slide under way), so a
// slide made after stop is posted but dropped. The thread and each posted
// call hold the loader, so a loader its owner has let go lives on until its
// thread has ended and its posted calls have run; the thread also holds the
// main queue until it ends.
//
// The clock, the cache home, the trust-anchor file and the random seed come
// from a PWLoaderEnvironment, so tests can run the loader in simulated time
// against a folder of their own.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "PWCacheFolder.h"
#include "PWFeed.h"
#include "PWFeedFolder.h"
#include "PWMainQueue.h"
#include "PWMutex.h"
#include "PWRecentList.h"
#include "PWSlideSource.h"
#include "PWWallClock.h"
#include "ostrel-kit/NKCancel.h"

struct PWLoaderEnvironment {
    std::shared_ptr<PWWallClock> clock;  // nullptr = PWWallClock::system()
    std::string cacheHome;               // "" = PWCacheFolder(); one folder per feed inside
    // What the cache knows the feed by: "" = its URL. (The demo's site moves
    // to another port at each run, so it names its feed for good.)
    std::string feedKey;
    // The feed that a cache of the old layout, straight in the cache home,
    // belongs to: the user's stored feed, in the same terms as feedKey. ""
    // = none: such a cache is left as it is.
    std::string storedFeed;
    std::string anchorFile;        // "" = PWAnchorFile()
    std::optional<uint32_t> seed;  // replaces the usual seed of random()
    long long cacheLimitMB = PWSettings::kCacheLimitMB.byDefault;  // the "CacheLimitMB" setting
};

// A photo's bytes as slide making gets them: its file in the cache or, when
// the download could not be stored, the downloaded answer itself.
struct PWPhotoData {
    std::string path;                      // the cached file; "" when not stored
    std::shared_ptr<PWResponse> download;  // the answer when path is ""
};

class PWLoader : public PWSlideSource, public std::enable_shared_from_this<PWLoader> {
public:
    static constexpr int kMinViewSide = 16;
    static constexpr int kMinTexture = 256;
    static constexpr double kRefreshSeconds = 21600;  // six hours
    static constexpr double kWaitSeconds = 30;        // after a failed attempt
    static constexpr double kOfflineSeconds = 30;     // the offline back-off
    static constexpr int kAttempts = 8;               // photos tried per slide

    // Sizes below the minimums are raised to them. Nothing is touched yet:
    // no file, no network, no thread. mainQueue carries the deliveries.
    PWLoader(const std::string &feedURL, int width, int height, int maxTexture,
             std::shared_ptr<PWMainQueue> mainQueue, PWLoaderEnvironment environment = {});
    ~PWLoader() override;
    PWLoader(const PWLoader &) = delete;
    PWLoader &operator=(const PWLoader &) = delete;

    // PWSlideSource; main thread. start is called once, on a loader held by a
    // std::shared_ptr.
    void setDelegate(PWLoaderDelegate *delegate) override;
    void start() override;
    void want() override;
    void stop() override;

    // Waits up to `seconds` for the thread body to return (after stop);
    // true when it has. For hosts about to exit, and tests.
    bool waitUntilEnded(double seconds);

    int viewWidth() const { return viewWidth_; }
    int viewHeight() const { return viewHeight_; }
    int maxTexture() const { return maxTexture_; }
    uint64_t cacheLimitBytes() const { return cacheLimitBytes_; }

private:
    // Main thread, posted by the loader thread.
    void deliver(const std::shared_ptr<PWSlide> &slide);
    void tellWaiting(const std::string &text);

    // Thread: run only on the loader thread.
    void run();
    void sleepFor(double seconds);
    double now() { return clock_->now(); }
    // Whether the offline back-off is under way.
    bool offline() { return clock_->monotonic() < offlineUntil_; }
    void goOffline() { offlineUntil_ = clock_->monotonic() + kOfflineSeconds; }
    // Whether the feed's last network read is more than six hours old; a read
    // that the wall clock puts in the future (it has been set back since)
    // counts as old too.
    bool feedIsOld() {
        double t = now();
        return t - feedRead_ > kRefreshSeconds || t < feedRead_;
    }
    void post(PWMainQueue::Task task);
    // Feed.
    bool fetchFeed();
    bool readFeed(std::span<const uint8_t> bytes, bool fromNetwork);
    // Queue and recent list.
    void makeQueue();
    std::optional<PWPhoto> nextPhoto();
    void remember(const std::string &id);
    // Cache. Paths in the feed's folder; "" when the loader has none, which
    // every read and write then fails on.
    std::string cacheFile(const std::string &name) const {
        return cacheDir_.empty() ? "" : cacheDir_ + "/" + name;
    }
    std::string photosDir() const { return cacheFile("photos"); }
    std::string photoPath(const std::string &file) const {
        return cacheDir_.empty() ? "" : cacheDir_ + "/photos/" + file;
    }
    // Says once per start that a cache file could not be written.
    void tellStoreFailure(bool *told, const std::string &path, int err);
    std::optional<PWPhotoData> photoFile(const PWPhoto &photo);
    void trimCache(const PWPhoto &fetched);
    // Slide making.
    std::shared_ptr<PWSlide> makeSlide();

    // Main thread only.
    PWLoaderDelegate *delegate_ = nullptr;  // not owned

    // Shared by the main thread and the loader thread.
    PWMutex mutex_;
    std::condition_variable cond_;                // signalled by want, stop and the thread's end
    int wanted_ PW_GUARDED_BY(mutex_) = 0;        // slides asked for and not yet made
    bool stopped_ PW_GUARDED_BY(mutex_) = false;  // set once by stop, never cleared
    bool ended_ PW_GUARDED_BY(mutex_) = false;    // the thread body has returned
    // Cancelled by stop (any thread may); bound to the loader thread.
    const std::shared_ptr<PWCancel> cancel_ = std::make_shared<PWCancel>();

    // Set by the constructor, then only read.
    const std::string feedURL_;
    const int viewWidth_, viewHeight_, maxTexture_;
    const std::string cacheHome_;
    const std::string feedKey_;     // the feed, as its cache folder records it
    const std::string storedFeed_;  // whose cache the old layout is; "" = nobody's
    const std::shared_ptr<PWWallClock> clock_;
    const std::string anchorFile_;        // "" = PWAnchorFile()
    const std::optional<uint32_t> seed_;  // replaces the usual seed
    const uint64_t cacheLimitBytes_;      // what the cache home's photos may hold after a download

    // The loader thread's own, once started.
    std::shared_ptr<PWMainQueue> mainQueue_;    // let go when the thread ends
    std::unique_ptr<PWFeedFolder> feedFolder_;  // held (locked) until the thread ends
    std::string cacheDir_;                      // its path; "" = no cache folder
    std::vector<PWArticle> articles_;           // none until a feed has been read
    std::deque<PWPhoto> queue_;                 // photos still to show in this order
    PWRecentList recent_;                       // oldest first, at most kPWRecentLimit
    double feedRead_ = 0;      // wall-clock seconds of the last network read; 0 = never
    double offlineUntil_ = 0;  // monotonic seconds; until then no network; 0 = online
    std::optional<std::string> lastArticle_;  // article id of the last slide made
    // Said once per start: a full or read-only disk fails every download.
    bool toldStoreFailure_ = false;  // of a photo
    bool toldFeedStoreFailure_ = false;
    bool toldRecentStoreFailure_ = false;
    bool toldTrimFailure_ = false;
};
