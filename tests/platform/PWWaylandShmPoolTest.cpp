// The wl_shm buffers of the CPU renderer's Wayland frames, against the
// tests' own compositor holding its releases back as a busy compositor
// does: a buffer the compositor holds is never handed out again (the
// compositor counts attaches before release and pixels changed while held),
// acquire gives an empty frame instead of waiting, a released buffer comes
// back, and a new size makes new buffers while the old ones wait for their
// release before they go. Every wait has a deadline.
#include <gtest/gtest.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "FakeCompositor.h"
#include "PWWaylandShmPool.h"

namespace {

class PWWaylandShmPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        fake_ = FakeCompositor::start(120, &error);
        ASSERT_TRUE(fake_) << error;
        display_ = wl_display_connect(fake_->socketPath().c_str());
        ASSERT_TRUE(display_);
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        ASSERT_GE(wl_display_roundtrip(display_), 0);
        ASSERT_TRUE(compositor_ && shm_);
        surface_ = wl_compositor_create_surface(compositor_);
    }

    void TearDown() override {
        if (surface_) wl_surface_destroy(surface_);
        if (shm_) wl_shm_destroy(shm_);
        if (compositor_) wl_compositor_destroy(compositor_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    // Draws a frame of width x height (a pattern that differs each time)
    // and commits it; false when the pool had no buffer free.
    bool present(PWWaylandShmPool &pool, int width, int height) {
        PWPixelFrame frame = pool.acquire(width, height);
        if (!frame.pixels) return false;
        EXPECT_EQ(frame.width, width);
        EXPECT_EQ(frame.height, height);
        EXPECT_EQ(frame.stride % 16, 0);
        EXPECT_GE(frame.stride, 4 * width);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.pixels) % 16, 0u);
        for (int y = 0; y < height; y++)
            memset(frame.pixels + y * frame.stride, ++frames_, size_t(width) * 4);
        wl_buffer *buffer = pool.take();
        EXPECT_TRUE(buffer);
        wl_surface_attach(surface_, buffer, 0, 0);
        wl_surface_damage_buffer(surface_, 0, 0, width, height);
        wl_surface_commit(surface_);
        EXPECT_GE(wl_display_roundtrip(display_), 0);
        return true;
    }

    // Reads the compositor's events until done() holds, 10 s at most.
    bool dispatchUntil(const std::function<bool()> &done) {
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            if (wl_display_roundtrip(display_) < 0) return false;
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                       uint32_t) {
        auto *t = static_cast<PWWaylandShmPoolTest *>(data);
        if (!strcmp(interface, wl_compositor_interface.name))
            t->compositor_ = static_cast<wl_compositor *>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        else if (!strcmp(interface, wl_shm_interface.name))
            t->shm_ = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
    static void globalRemove(void *, wl_registry *, uint32_t) {}
    static constexpr wl_registry_listener kRegistryListener = {.global = global,
                                                               .global_remove = globalRemove};

    std::unique_ptr<FakeCompositor> fake_;
    wl_display *display_ = nullptr;
    wl_registry *registry_ = nullptr;
    wl_compositor *compositor_ = nullptr;
    wl_shm *shm_ = nullptr;
    wl_surface *surface_ = nullptr;
    int frames_ = 0;
};

TEST_F(PWWaylandShmPoolTest, AHeldBufferIsNeverHandedOutAndAFullPoolGivesAnEmptyFrame) {
    for (int count : {2, 3}) {
        SCOPED_TRACE(count);
        PWWaylandShmPool pool(shm_, count);
        fake_->setHoldReleases(true);
        for (int i = 0; i < count; i++) ASSERT_TRUE(present(pool, 101, 37));
        EXPECT_EQ(pool.busyCount(), count);
        // Every buffer held: no frame, at once, again and again (a frame
        // handed out would be drawn and committed, as the view does).
        for (int i = 0; i < 3; i++) {
            EXPECT_FALSE(present(pool, 101, 37));
            EXPECT_FALSE(pool.take());
        }
        fake_->setHoldReleases(false);
        ASSERT_TRUE(dispatchUntil([&] { return pool.busyCount() == 0; }));
        // Released promptly, the buffers take turns without a gap.
        for (int i = 0; i < 3 * count; i++)
            ASSERT_TRUE(dispatchUntil([&] { return present(pool, 101, 37); }));
    }
    EXPECT_EQ(fake_->buffersReused(), 0);
    EXPECT_EQ(fake_->heldBuffersWritten(), 0);
}

TEST_F(PWWaylandShmPoolTest, ANewSizeMakesNewBuffersAndTheOldGoOnceReleased) {
    PWWaylandShmPool pool(shm_);
    fake_->setHoldReleases(true);
    ASSERT_TRUE(present(pool, 64, 48));
    ASSERT_TRUE(present(pool, 64, 48));
    EXPECT_FALSE(pool.acquire(64, 48).pixels);
    // A resize does not wait for the compositor: new buffers at once.
    ASSERT_TRUE(present(pool, 80, 60));
    EXPECT_EQ(pool.retiredCount(), 2);
    EXPECT_EQ(pool.busyCount(), 1);
    fake_->setHoldReleases(false);
    ASSERT_TRUE(dispatchUntil([&] { return pool.retiredCount() == 0 && pool.busyCount() == 0; }));
    // A free buffer of the old size goes at once.
    ASSERT_TRUE(present(pool, 64, 48));
    ASSERT_TRUE(dispatchUntil([&] { return pool.busyCount() == 0; }));
    ASSERT_TRUE(present(pool, 80, 60));
    EXPECT_EQ(pool.retiredCount(), 0);
    EXPECT_EQ(fake_->buffersReused(), 0);
    EXPECT_EQ(fake_->heldBuffersWritten(), 0);
}

TEST_F(PWWaylandShmPoolTest, AnEmptySizeGivesNoFrame) {
    PWWaylandShmPool pool(shm_);
    static const struct {
        int width, height;
    } kSizes[] = {{0, 0}, {0, 10}, {10, 0}, {-1, 10}, {40000, 40000}};
    for (const auto &size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        EXPECT_FALSE(pool.acquire(size.width, size.height).pixels);
        EXPECT_FALSE(pool.take());
    }
    EXPECT_TRUE(present(pool, 1, 1));
}

}  // namespace
