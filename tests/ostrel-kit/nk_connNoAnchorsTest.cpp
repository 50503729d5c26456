// A process that never loads trust anchors: TLS is refused before anything is
// looked up or connected, while plain connections still work.

#include "nk_anchors_internal.h"
#include "ostrel-kit/nk_conn.h"

#include "FakeResolver.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

namespace {

TEST(NKConnNoAnchors, TLSIsRefusedWithoutALookup) {
    ASSERT_EQ(nk_anchors_view().count, 0u);
    LoopbackServer server([](int fd) { LoopbackServer::sendAll(fd, "plain"); });
    FakeResolver resolver({{AF_INET, "127.0.0.1", server.port()}});
    char err[256] = "";
    EXPECT_EQ(nk_conn_open("localhost", server.port(), 1, 10000, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "no trust anchors are loaded");
    EXPECT_EQ(resolver.lookups(), 0);
    EXPECT_EQ(server.connections(), 0);

    nk_conn_ptr c(nk_conn_open("localhost", server.port(), 0, 10000, err, sizeof err));
    ASSERT_TRUE(c) << err;
    char buf[16];
    EXPECT_EQ(nk_conn_read(c.get(), buf, sizeof buf), 5);
    EXPECT_EQ(resolver.lookups(), 1);
}

}  // namespace
