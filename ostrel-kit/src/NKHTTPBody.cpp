// Every read of a body goes through one paced read: before it, the read's
// wait is cut to the moment the body would become too slow (the connection's
// 30-second time-out still bounds it otherwise); after it, the bytes are
// noted and the pace judged. A read that returns a byte at a time thus ends
// the body as surely as one that waits.

#include "NKHTTPBody.h"

#include <algorithm>
#include <cmath>

#include "NKHTTPExchange.h"
#include "NKHTTPLimits.h"
#include "NKHTTPPace.h"
#include "ostrel-kit/nk_conn.h"

namespace nkhttp {
namespace {

constexpr size_t kBodyPiece = 16384;
// Added to a cut wait: a socket time-out may end up to a clock tick before
// the moment asked for, and the read must end past the deadline to count.
constexpr int kPaceSlackMs = 10;
// A wait is cut only when the deadline is this much nearer than the usual
// time-out: a body that comes at speed has its deadline always about 30 s
// ahead, and its reads should not each change the socket's time-out for a
// few milliseconds' difference.
constexpr int kCutAtLeastMs = 1000;

class paced_reader {
public:
    explicit paced_reader(body_reader *b) : b_(b), pace_(pace_now(), body_pace_limits()) {}
    // The connection may be parked and taken by another exchange: it leaves
    // with the usual time-out.
    ~paced_reader() {
        if (timeoutMs_ != kExchangeTimeoutMs) nk_conn_set_timeout(b_->r.c, kExchangeTimeoutMs);
    }
    paced_reader(const paced_reader &) = delete;
    paced_reader &operator=(const paced_reader &) = delete;

    // body_read within the pace; -1 with *refusal tooSlow when it was not
    // kept (b is then failed).
    ssize_t read(void *dst, size_t count, body_refusal *refusal) {
        double left = pace_.deadline() - now();
        int ms = left * 1000 >= kExchangeTimeoutMs - kCutAtLeastMs
                     ? kExchangeTimeoutMs
                     : std::max(1, int(std::ceil(left * 1000))) + kPaceSlackMs;
        if (ms != timeoutMs_) {
            nk_conn_set_timeout(b_->r.c, ms);
            timeoutMs_ = ms;
        }
        ssize_t n = body_read(b_, dst, count);
        double arrived = now();
        // Judged before the new bytes are noted: bytes that come after the
        // deadline do not make up for the window that ended without them. A
        // body that has just ended is complete, however slowly it came.
        if (n != 0 && pace_.too_slow(arrived)) {
            b_->failed = body_end::broken;  // given up: the connection is closed, not parked
            *refusal = body_refusal::tooSlow;
            return -1;
        }
        if (n > 0) pace_.note(arrived, size_t(n));
        return n;
    }

    // Takes seconds the reader spent elsewhere (in a sink) off the pace's
    // clock: meanwhile the server could not send more than the connection
    // holds, and the wait is not its doing.
    void pause(double seconds) { paused_ += seconds; }

private:
    // The pace's clock, less the pauses.
    double now() const { return pace_now() - paused_; }

    body_reader *b_;     // not owned
    double paused_ = 0;  // seconds spent in pauses so far
    body_pace pace_;
    int timeoutMs_ = kExchangeTimeoutMs;  // the connection's read time-out now
};

}  // namespace

bool read_body(body_reader *b, std::vector<uint8_t> *data, body_refusal *refusal) {
    // A counted body gets its room at once: growing by doubling would hold
    // the old and the new buffer together at each step. Untouched room costs
    // no memory, so a false length costs nothing either.
    if (b->mode == body_mode::counted && b->remaining > 0)
        data->reserve(size_t(std::min<int64_t>(b->remaining, int64_t(kBodyLimit))) + kBodyPiece);
    paced_reader reader(b);
    for (;;) {
        size_t have = data->size();
        data->resize(have + kBodyPiece);
        ssize_t n = reader.read(data->data() + have, kBodyPiece, refusal);
        data->resize(have + (n > 0 ? size_t(n) : 0));
        if (n <= 0) break;
        if (data->size() > kBodyLimit) {
            b->failed = body_end::broken;  // given up: the connection is closed, not parked
            *refusal = body_refusal::tooLarge;
            break;
        }
    }
    return b->failed != body_end::broken;
}

bool pass_body(body_reader *b, const PWBodySink &sink, body_refusal *refusal) {
    uint8_t piece[kBodyPiece];
    paced_reader reader(b);
    for (;;) {
        ssize_t n = reader.read(piece, sizeof piece, refusal);
        if (n < 0) return false;
        if (n == 0) return true;
        double handedAt = pace_now();
        bool more = sink(piece, size_t(n));
        reader.pause(pace_now() - handedAt);
        if (!more) {
            b->failed = body_end::broken;  // given up: the connection is closed, not parked
            b->why = "the caller stopped reading the body";
            return false;
        }
    }
}

}  // namespace nkhttp
