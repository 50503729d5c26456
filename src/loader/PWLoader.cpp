// The loader object and its thread, in the order a slide is made: life
// cycle; the thread body with its timed sleep; making one slide (the next
// photo, its cached file, the decoding, the caption strings); the feed; the
// order of photos and the recent list; the photo's file, downloaded when not
// cached, and the cache kept within its limit; the hand-off to the main
// thread. The parts with a concept of their own are in their own files:
// the feed's format (PWFeed.h), the order (PWPhotoQueue.h), the recent list
// (PWRecentList.h), the cache home (PWCacheFolder.h, PWFeedFolder.h), pruning
// and trimming (PWPhotoFolder.h), decoding (PWSlideMaker.h).
#include "PWLoader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "PWAtomicFile.h"
#include "PWCacheFolder.h"
#include "PWLog.h"
#include "PWModule.h"
#include "PWPhotoFolder.h"
#include "PWPhotoQueue.h"
#include "PWSlideMaker.h"
#include "PWTrustAnchors.h"
#include "ostrel-kit/NKHTTP.h"
#include "ostrel-kit/NKResponse.h"

namespace {
// A body this short is an error page or a broken answer, not a photo.
constexpr size_t kMinPhotoBytes = 64;
}  // namespace

// ---- Life: main thread.

PWLoader::PWLoader(const std::string &feedURL, int width, int height, int maxTexture,
                   std::shared_ptr<PWMainQueue> mainQueue, PWLoaderEnvironment environment)
    : feedURL_(feedURL),
      viewWidth_(std::max(width, kMinViewSide)),
      viewHeight_(std::max(height, kMinViewSide)),
      maxTexture_(std::max(maxTexture, kMinTexture)),
      cacheHome_(environment.cacheHome.empty() ? PWCacheFolder() : environment.cacheHome),
      feedKey_(environment.feedKey.empty() ? feedURL : environment.feedKey),
      storedFeed_(environment.storedFeed),
      clock_(environment.clock ? environment.clock : PWWallClock::system()),
      anchorFile_(environment.anchorFile),
      seed_(environment.seed),
      cacheLimitBytes_(PWCacheLimitBytes(environment.cacheLimitMB)),
      mainQueue_(std::move(mainQueue)) {}

PWLoader::~PWLoader() = default;

void PWLoader::setDelegate(PWLoaderDelegate *delegate) { delegate_ = delegate; }

void PWLoader::start() {
    // The thread holds the loader until its body returns.
    std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void PWLoader::want() {
    PWLock lock(mutex_);
    wanted_++;
    cond_.notify_all();
}

void PWLoader::stop() {
    delegate_ = nullptr;
    {
        PWLock lock(mutex_);
        stopped_ = true;
        cond_.notify_all();
    }
    cancel_->cancel();  // ends a fetch under way, whatever it waits on
}

bool PWLoader::waitUntilEnded(double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
    PWLock lock(mutex_);
    while (!ended_)
        if (!mutex_.waitUntil(cond_, deadline)) return ended_;
    return true;
}

// ---- The thread body.

void PWLoader::run() {
    // Cancel binding: every exchange of this thread watches the handle that
    // stop cancels.
    PWCancel::Scope cancellable(cancel_);
    // Background priority: the loader needs a slide every few seconds, while
    // the frames must come every few milliseconds. Under a software
    // renderer, which keeps every core busy, decoding at the same priority
    // stalls frames for a tenth of a second; ten steps of niceness (this
    // thread and the decoder's helpers it starts) leave the frames first.
    // Without the right to change it the loader simply runs as it is.
    setpriority(PRIO_PROCESS, id_t(gettid()), getpriority(PRIO_PROCESS, id_t(gettid())) + 10);
    // Seed: the process's random() feeds the queue's shuffles and the view's
    // motion plans: the time in whole milliseconds, modulo 2^32, XOR the pid.
    uint32_t seed;
    if (seed_) {
        seed = *seed_;
    } else {
        double ms = std::floor(now() * 1000.0);
        seed = uint32_t(uint64_t(std::fmod(ms, 4294967296.0))) ^ uint32_t(getpid());
    }
    srandom(seed);

    // User agent: the module names itself in its requests (this
    // changes nothing once the first request of the process has been made).
    PWHTTP::setProduct(PWModule::kName, PWModule::version());
    // Trust anchors: named here, read by the first https connection;
    // without them the loader still runs, from its cache.
    PWSetUpAnchors(anchorFile_);

    // Cache folders: the cache home (with its missing parents, as on a new
    // account) and this feed's folder in it, taking over a cache of the old
    // layout first. Without one the show still runs, from the network.
    {
        std::string why;
        feedFolder_ = PWFeedFolder::open(cacheHome_, feedKey_, storedFeed_, &why);
        if (feedFolder_) {
            cacheDir_ = feedFolder_->path();
        } else {
            PWLog(PWLogLevel::kWarning, "no cache folder: %s", why.c_str());
            toldStoreFailure_ = toldFeedStoreFailure_ = toldRecentStoreFailure_ = true;
        }
    }

    // Remembered state: the recent list and the cached feed. A cached feed
    // leaves feedRead at 0, so the feed is fetched right after the first
    // delivery.
    recent_ = PWRecentList::load(cacheFile("recent.plist"));
    {
        std::string cached;
        if (PWAtomicFile::read(cacheFile("planet.json"), &cached))
            readFeed(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(cached.data()),
                                              cached.size()),
                     false);
    }

    // Passes: one per slide or failed attempt.
    for (;;) {
        bool stopped;
        {
            PWLock lock(mutex_);
            while (!stopped_ && wanted_ == 0) mutex_.wait(cond_);
            stopped = stopped_;
        }
        if (stopped) break;
        std::shared_ptr<PWSlide> slide = makeSlide();
        if (slide) {
            {
                PWLock lock(mutex_);
                wanted_--;
            }
            post([self = shared_from_this(), slide = std::move(slide)] { self->deliver(slide); });
            if (feedIsOld() && !offline()) fetchFeed();
        } else {
            // A pass can fail because the photos of a feed read long ago
            // (or only from the cache) have left the site; with deliveries
            // alone leading to a refresh, the loader would ask for them
            // forever. (With no articles at all, makeSlide has just tried.)
            if (!articles_.empty() && feedIsOld() && !offline() && fetchFeed())
                continue;  // a new feed: try again at once
            post([self = shared_from_this()] {
                self->tellWaiting("Waiting for the network to bring the photos.");
            });
            sleepFor(kWaitSeconds);
        }
    }

    // Wind-down: the thread leaves no kept-alive connection behind.
    PWHTTP::closeIdle();
    // The feed's folder may go once no loader uses it.
    feedFolder_.reset();
    // Nothing more is posted: let go of the queue, which may hold this loader
    // in its tasks.
    mainQueue_.reset();
    PWLock lock(mutex_);
    ended_ = true;
    cond_.notify_all();
}

void PWLoader::sleepFor(double seconds) {
    // Any signal (want, stop) or spurious wake-up ends the sleep early: the
    // loop that called it looks at the counter and the flag again.
    PWLock lock(mutex_);
    int wanted = wanted_;
    if (!stopped_)
        mutex_.sleep(*clock_, cond_, seconds,
                     [&]() PW_REQUIRES(mutex_) { return stopped_ || wanted_ != wanted; });
}

void PWLoader::post(PWMainQueue::Task task) {
    if (mainQueue_) mainQueue_->post(std::move(task));
}

// ---- One slide. A file that cannot be made into a slide is deleted, with a
// line saying why, so that it is fetched again the next time its photo comes
// up.

std::shared_ptr<PWSlide> PWLoader::makeSlide() {
    if (articles_.empty() && !offline()) fetchFeed();
    if (articles_.empty()) return nullptr;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        std::optional<PWPhoto> photo = nextPhoto();
        if (!photo) return nullptr;
        std::optional<PWPhotoData> data = photoFile(*photo);
        if (!data) continue;  // not cached and not to be had now: the photo is not put back
        std::string error;
        std::shared_ptr<PWSlide> slide =
            data->path.empty()
                ? PWSlideFromBytes(data->download->body(), viewWidth_, viewHeight_, maxTexture_,
                                   &error)
                : PWSlideFromFile(data->path, viewWidth_, viewHeight_, maxTexture_, &error);
        if (!slide) {
            if (data->path.empty()) {
                PWLog(PWLogLevel::kWarning, "%s: %s", photo->url.c_str(), error.c_str());
            } else {
                PWLog(PWLogLevel::kWarning, "%s: %s; the file is deleted", data->path.c_str(),
                      error.c_str());
                unlink(data->path.c_str());
            }
            continue;
        }
        // The file's time says when it was last shown: the cache's size
        // limit removes the photos shown longest ago first. (A link is
        // touched itself, never the file of someone else's it leads to.)
        if (!data->path.empty())
            utimensat(AT_FDCWD, data->path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        slide->articleID = photo->article;
        slide->title = photo->title;
        slide->subtitle = photo->subtitle;
        // The recent list moves once per article, not once per photo.
        if (lastArticle_ != slide->articleID) {
            lastArticle_ = slide->articleID;
            remember(slide->articleID);
        }
        return slide;
    }
    return nullptr;
}

// ---- The feed: the articles, the cached copy, and pruning the photos that
// have left it.

bool PWLoader::fetchFeed() {
    std::string error;
    std::shared_ptr<PWResponse> answer = PWHTTP::get(feedURL_, &error);
    if (answer && answer->status() == 200) {
        const std::vector<uint8_t> &body = answer->body();
        // A good answer with a feed that is no use changes nothing, so the
        // fetch is made again the next time the thread looks.
        if (!readFeed(body, true)) return false;
        std::string path = cacheFile("planet.json");
        if (!PWAtomicFile::write(
                path, std::string_view(reinterpret_cast<const char *>(body.data()), body.size())))
            tellStoreFailure(&toldFeedStoreFailure_, path, errno);
        return true;
    }
    PWLog(PWLogLevel::kWarning, "%s: %s", feedURL_.c_str(),
          PWFetchFailure(answer.get(), error).c_str());
    goOffline();
    return false;
}

bool PWLoader::readFeed(std::span<const uint8_t> bytes, bool fromNetwork) {
    std::string error;
    std::optional<PWFeed> feed = PWReadFeed(bytes, feedURL_, &error);
    if (!feed) {
        PWLog(PWLogLevel::kWarning, "the feed is not a Planet's (%s)", error.c_str());
        return false;
    }
    if (feed->articles.empty()) return false;
    articles_ = std::move(feed->articles);
    queue_.clear();
    if (fromNetwork) {
        // Only a feed just read from the network says which photos have left
        // the site.
        std::string why;
        if (!PWPrunePhotos(photosDir(), feed->files, &why))
            PWLog(PWLogLevel::kWarning, "no photo is pruned: %s", why.c_str());
        feedRead_ = now();
    }
    return true;
}

// ---- The order of photos and the recent list, and the preference for
// cached photos while offline.

void PWLoader::makeQueue() {
    queue_ = PWMakeQueue(articles_, recent_.ids(), [] { return random(); });
}

std::optional<PWPhoto> PWLoader::nextPhoto() {
    if (queue_.empty()) makeQueue();
    if (queue_.empty()) return std::nullopt;
    if (!offline()) {
        PWPhoto photo = std::move(queue_.front());
        queue_.pop_front();
        return photo;
    }
    // Offline: the first queued photo that is cached; those before it keep
    // their places for when the network is back.
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (PWIsCacheFile(photoPath(it->file))) {
            PWPhoto photo = std::move(*it);
            queue_.erase(it);
            return photo;
        }
    }
    return std::nullopt;
}

void PWLoader::remember(const std::string &id) {
    recent_.remember(id);
    // A list that cannot be saved still holds in memory.
    std::string path = cacheFile("recent.plist");
    if (!recent_.save(path)) tellStoreFailure(&toldRecentStoreFailure_, path, errno);
}

// ---- The photo's file: downloaded first when it is not cached (never while
// offline), then the cache home kept within its size limit.

std::optional<PWPhotoData> PWLoader::photoFile(const PWPhoto &photo) {
    std::string path = photoPath(photo.file);
    // A cached file is used as it is: a warm cache needs no network at all.
    if (PWIsCacheFile(path)) return PWPhotoData{path, nullptr};
    if (offline()) return std::nullopt;

    std::string error;
    std::shared_ptr<PWResponse> answer = PWHTTP::get(photo.url, &error);
    if (answer && answer->status() == 200 && answer->body().size() >= kMinPhotoBytes) {
        const std::vector<uint8_t> &body = answer->body();
        if (PWAtomicFile::write(
                path, std::string_view(reinterpret_cast<const char *>(body.data()), body.size()))) {
            trimCache(photo);
            return PWPhotoData{path, nullptr};
        }
        // A full or read-only disk fails every photo alike: said once, and
        // the show goes on from the downloaded bytes.
        tellStoreFailure(&toldStoreFailure_, path, errno);
        return PWPhotoData{"", answer};
    }
    PWLog(PWLogLevel::kWarning, "%s: %s", photo.url.c_str(),
          PWFetchFailure(answer.get(), error).c_str());
    // Only a download with no answer at all means the network is gone; a bad
    // status or a short body is this photo's trouble alone.
    if (!answer) goOffline();
    return std::nullopt;
}

void PWLoader::trimCache(const PWPhoto &fetched) {
    // The photo just fetched and those about to be shown stay: the rest of
    // its article and the queue's next article (the queue holds each
    // article's photos together).
    std::set<std::string> keep{photoPath(fetched.file)};
    const std::string *next = nullptr;
    for (const PWPhoto &queued : queue_) {
        if (queued.article != fetched.article) {
            if (next && queued.article != *next) break;
            next = &queued.article;
        }
        keep.insert(photoPath(queued.file));
    }
    // The limit holds for the photos of every feed together, so feeds shown
    // once do not pile up; a feed folder left without photos goes too,
    // unless a loader uses it.
    std::vector<std::string> folders;
    for (const std::string &folder : PWFeedFolders(cacheHome_))
        folders.push_back(folder + "/photos");
    std::string why;
    bool kept = PWTrimPhotos(folders, cacheLimitBytes_, keep, &why) &&
                PWRemoveIdleFeedFolders(cacheHome_, &why);
    if (!kept && !toldTrimFailure_) {
        PWLog(PWLogLevel::kWarning, "the cache is not kept within its limit: %s", why.c_str());
        toldTrimFailure_ = true;
    }
}

void PWLoader::tellStoreFailure(bool *told, const std::string &path, int err) {
    // A full or read-only disk, or something else standing at the path,
    // fails every write alike: said once per start.
    if (*told) return;
    PWLog(PWLogLevel::kWarning, "cannot store %s: %s", path.c_str(), strerror(err));
    *told = true;
}

// ---- The hand-off: main thread, posted by the loader thread.

void PWLoader::deliver(const std::shared_ptr<PWSlide> &slide) {
    if (delegate_) delegate_->loaderDidLoad(this, slide);
}

void PWLoader::tellWaiting(const std::string &text) {
    if (delegate_) delegate_->loaderIsWaiting(this, text);
}
