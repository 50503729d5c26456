#pragma once
// What the view knows of its photo loader: a source of slides that it asks
// for one at a time, and the two calls by which finished slides and waiting
// notes come back. PWLoader is the real source; tests drive the view with a
// scripted one.
//
// setDelegate, start, want and stop are called on the main thread. The
// delegate's calls arrive on the main thread too, posted there by the
// source's own thread; a stopped source calls its delegate no more.

#include <functional>
#include <memory>
#include <string>

#include "PWSlide.h"

class PWSlideSource;

class PWLoaderDelegate {
public:
    // A finished slide; the delegate owns it from here on.
    virtual void loaderDidLoad(PWSlideSource *loader, std::shared_ptr<PWSlide> slide) = 0;
    // No slide could be made; why is one line to show.
    virtual void loaderIsWaiting(PWSlideSource *loader, const std::string &why) = 0;

protected:
    ~PWLoaderDelegate() = default;
};

class PWSlideSource {
public:
    virtual ~PWSlideSource() = default;

    // Not owned; nullptr for none.
    virtual void setDelegate(PWLoaderDelegate *delegate) = 0;
    // Starts the source's work; called once.
    virtual void start() = 0;
    // Asks for exactly one more slide.
    virtual void want() = 0;
    // Clears the delegate and ends the work; returns without waiting.
    virtual void stop() = 0;
};

// How the view makes its source at each start: the feed URL, the view's size
// in pixels and the largest texture side.
using PWSlideSourceFactory = std::function<std::shared_ptr<PWSlideSource>(
    const std::string &feedURL, int width, int height, int maxTexture)>;
