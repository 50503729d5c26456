// The loader object and its thread: life cycle, the thread body, the timed
// sleep and the hand-off to the main thread. What the thread does to make a
// slide is in PWLoaderMakeSlide.cpp and the files it leads to.
#include "PWLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "PWAtomicFile.h"
#include "PWCacheFolder.h"
#include "PWLog.h"
#include "PWModule.h"
#include "PWTrustAnchors.h"
#include "ostrel-kit/NKHTTP.h"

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
    std::lock_guard<std::mutex> guard(mutex_);
    wanted_++;
    cond_.notify_all();
}

void PWLoader::stop() {
    delegate_ = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopped_ = true;
        cond_.notify_all();
    }
    cancel_->cancel();  // ends a fetch under way, whatever it waits on
}

bool PWLoader::waitUntilEnded(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return ended_; });
}

void PWLoader::deliver(const std::shared_ptr<PWSlide> &slide) {
    if (delegate_) delegate_->loaderDidLoad(this, slide);
}

void PWLoader::tellWaiting(const std::string &text) {
    if (delegate_) delegate_->loaderIsWaiting(this, text);
}

void PWLoader::post(PWMainQueue::Task task) {
    if (mainQueue_) mainQueue_->post(std::move(task));
}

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
            std::unique_lock<std::mutex> lock(mutex_);
            cond_.wait(lock, [this] { return stopped_ || wanted_ > 0; });
            stopped = stopped_;
        }
        if (stopped) break;
        std::shared_ptr<PWSlide> slide = makeSlide();
        if (slide) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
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
    std::lock_guard<std::mutex> guard(mutex_);
    ended_ = true;
    cond_.notify_all();
}

void PWLoader::sleepFor(double seconds) {
    // Any signal (want, stop) or spurious wake-up ends the sleep early: the
    // loop that called it looks at the counter and the flag again.
    std::unique_lock<std::mutex> lock(mutex_);
    int wanted = wanted_;
    if (!stopped_)
        clock_->sleep(cond_, lock, seconds, [&] { return stopped_ || wanted_ != wanted; });
}
