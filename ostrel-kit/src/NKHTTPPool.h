#pragma once
// The process-wide pool of idle kept-alive connections (internal to the
// client; see NKHTTPPool.cpp for how it works).

#include <ctime>

struct nk_conn;

namespace nkhttp {

// A parked connection for key (exact bytes), the newest such, or nullptr.
// Closes every entry parked more than 20 seconds ago, whatever its key.
nk_conn *take_idle(const char *key);

// Parks c under key as the newest entry; with 8 parked, the oldest is
// closed first. The pool owns c from here on.
void put_idle(nk_conn *c, const char *key);

// Closes every parked connection.
void close_idle();

// The pool's wall clock, seconds like time(). Tests move it to check expiry
// without waiting; nullptr restores time().
using pool_clock = time_t (*)();
void set_pool_clock(pool_clock clock);

}  // namespace nkhttp
