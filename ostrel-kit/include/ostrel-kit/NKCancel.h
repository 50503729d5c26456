#pragma once
// PWCancel: lets one thread stop the exchanges another thread runs.
//
// A thread binds a handle to itself with a PWCancel::Scope; while the scope
// lasts, every exchange the thread runs (PWHTTP::request, get, and opening a
// stream) watches the handle. cancel, from any thread, then ends the wait
// such an exchange is in at once, whatever it waits on (a name lookup, a
// connection being set up, the TLS handshake, a read or a write), and every
// later exchange of that thread fails before it connects. The exchange fails
// with "the request to %s was stopped" (the host), and its connection is
// closed, never parked. A stream once open no longer watches the handle: it
// has abort (NKStream.h).
//
// Binding works per thread rather than per call so that a thread's owner can
// stop whatever the thread fetches without every call site passing the
// handle along.

#include <atomic>
#include <memory>

class PWCancel {
public:
    // A handle not yet cancelled.
    PWCancel();
    ~PWCancel();
    PWCancel(const PWCancel &) = delete;
    PWCancel &operator=(const PWCancel &) = delete;

    // Any thread, any number of times; never undone.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    // Binds handle to the calling thread for the scope's life, holding it
    // meanwhile; scopes nest, the innermost counts. Create and destroy on the
    // same thread.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<PWCancel> handle);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        std::shared_ptr<PWCancel> handle_;
        PWCancel *outer_;  // the binding this scope hides; not owned
    };

    // The handle bound to the calling thread, or nullptr.
    static PWCancel *current();

private:
    friend int nk_cancel_fd(const PWCancel *cancel);

    std::atomic<bool> cancelled_{false};
    int fd_;  // an eventfd, readable once cancelled, so waits can poll it; -1 if none could be had
};
