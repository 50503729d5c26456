// The handle is an eventfd: cancel writes to it once and nothing ever reads
// it, so it stays readable, and every wait of the connection layer that
// polls it beside its socket ends at once, then and later. The flag beside
// it answers the cheap question (cancelled) without a system call.

#include "ostrel-kit/NKCancel.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "NKCancelInternal.h"

namespace {

thread_local PWCancel *t_current = nullptr;

}  // namespace

PWCancel::PWCancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PWCancel::~PWCancel() {
    if (fd_ >= 0) close(fd_);
}

void PWCancel::cancel() {
    if (cancelled_.exchange(true)) return;
    uint64_t one = 1;
    if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {}  // a full counter is readable already
}

PWCancel::Scope::Scope(std::shared_ptr<PWCancel> handle)
    : handle_(std::move(handle)), outer_(t_current) {
    t_current = handle_.get();
}

PWCancel::Scope::~Scope() { t_current = outer_; }

PWCancel *PWCancel::current() { return t_current; }

int nk_cancel_fd(const PWCancel *cancel) { return cancel != nullptr ? cancel->fd_ : -1; }
