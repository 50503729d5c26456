/*
 * Runs a small Wayland server on a thread of its own and records what its clients commit, without
 * drawing anything. Requests arrive through libwayland's tables of function pointers, whose
 * handlers change Surface and Server state on that thread; a surface's commit takes its pending
 * state over and records it. The test's thread reads counters and leaves orders, in flags and
 * queues, under the server's mutex. A repeating timer runs tick, which carries those orders out
 * and answers the frame callbacks that commits have made due. The destructor must join the thread
 * before it takes the display apart.
 */
#include "FakeCompositor.h"

#include <wayland-server.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "TempDir.h"
#include "fractional-scale-v1-server.h"
#include "viewporter-server.h"
#include "wlr-layer-shell-unstable-v1-server.h"

namespace {

// The timer is armed again at the end of each tick, so this is the pause between ticks and not an
// exact period: at most 62.5 ticks a second (1000 / 16).
constexpr int kFrameMs = 16;

// One output: its global while plugged in. Kept until the server goes, as
// its clients' wl_output objects point at it.
struct Output {
    std::string name;
    int width = 0, height = 0;  // logical units
    wl_global *global = nullptr;
    bool removed = false;
};

// One wl_surface: its double-buffered state and its layer-surface role.
struct Surface {
    FakeCompositor::Server *server = nullptr;
    wl_resource *resource = nullptr;
    wl_resource *pendingBuffer = nullptr;
    int pendingScale = 1;
    int pendingViewportWidth = -1, pendingViewportHeight = -1;
    FakeCompositor::Committed committed;
    wl_resource *layer = nullptr;    // the layer surface, if it has that role
    // Points into Server::outputs, whose entries are never erased, so it stays valid after the
    // output is unplugged.
    const Output *output = nullptr;  // the layer surface's
    int width = 0, height = 0;       // its output's size, for the first configure
    bool configured = false;
};

Surface *surfaceOf(wl_resource *resource) {
    return static_cast<Surface *>(wl_resource_get_user_data(resource));
}

}  // namespace

// Handlers reach this through the user data of their resources, so its address must not change
// while the display lives; start keeps it on the heap.
struct FakeCompositor::Server {
    TempDir runtime;
    std::string socket;
    wl_display *display = nullptr;
    wl_event_source *timer = nullptr;
    std::thread thread;

    // Only the server's thread touches the Wayland objects below; the mutex
    // guards what the test's thread reads or sets.
    mutable std::mutex mutex;
    int scale120 = 120;
    bool scaleChanged = false;
    bool hidden = false;
    Committed last;
    int heldCallbacks = 0;  // frame callbacks due but held back, at the last tick
    int buffers = 0;        // commits with a buffer, of every surface
    int signalAt = 0;       // the buffer at which to signal signalPid; 0 = none
    pid_t signalPid = -1;
    int signalNumber = 0;
    std::vector<Output> toAdd;          // outputs to plug in at the next tick
    std::vector<std::string> toRemove;  // and to unplug
    std::vector<std::string> toClose;   // outputs whose layer surfaces to close

    // Held by pointer, since globals, wl_output resources and surfaces keep an Output's address,
    // which growth of a plain vector would change.
    std::vector<std::unique_ptr<Output>> outputs;

    std::vector<Surface *> surfaces;
    std::vector<wl_resource *> fractional;  // wp_fractional_scale_v1 objects
    // A frame callback from request to answer. It starts with its surface set, loses it at that
    // surface's commit or destruction, and leaves the list when tick answers it or its client
    // goes.
    struct Callback {
        wl_resource *resource;
        Surface *surface;  // nullptr once committed: due at the next tick
    };
    std::vector<Callback> callbacks;
    uint32_t serial = 0;

    // Buffers committed and not yet released (only while releases are held),
    // with a digest of their pixels at the commit.
    struct Held {
        wl_listener destroyed;  // first: the listener's address is the record's
        Server *server;
        wl_resource *buffer;
        uint64_t digest;
    };
    std::vector<std::unique_ptr<Held>> held;
    bool holdReleases = false;  // under mutex
    int reused = 0;             // under mutex: buffers attached again before their release
    int written = 0;            // under mutex: held buffers whose pixels changed

    void commit(Surface &s);
    void hold(wl_resource *buffer);
    void releaseHeld();
    void tick();
    void plugIn(const Output &output);
};

namespace {

using Server = FakeCompositor::Server;

void destroyResource(wl_client *, wl_resource *resource) { wl_resource_destroy(resource); }

// ---- wl_callback (frame)

void callbackGone(wl_resource *resource) {
    auto *server = static_cast<Server *>(wl_resource_get_user_data(resource));
    auto &list = server->callbacks;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Server::Callback &c) { return c.resource == resource; }),
               list.end());
}

// ---- wl_surface

void surfaceAttach(wl_client *, wl_resource *resource, wl_resource *buffer, int32_t, int32_t) {
    surfaceOf(resource)->pendingBuffer = buffer;
}
void surfaceDamage(wl_client *, wl_resource *, int32_t, int32_t, int32_t, int32_t) {}
// The callback stays tied to the surface until the next commit, as frame requests are
// double-buffered: tick passes over it while its surface is still set.
void surfaceFrame(wl_client *client, wl_resource *resource, uint32_t id) {
    Surface *s = surfaceOf(resource);
    wl_resource *callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    wl_resource_set_implementation(callback, nullptr, s->server, callbackGone);
    s->server->callbacks.push_back({callback, s});
}
void surfaceRegion(wl_client *, wl_resource *, wl_resource *) {}
void surfaceCommit(wl_client *, wl_resource *resource) {
    Surface *s = surfaceOf(resource);
    s->server->commit(*s);
}
void surfaceTransform(wl_client *, wl_resource *, int32_t) {}
void surfaceScale(wl_client *, wl_resource *resource, int32_t scale) {
    surfaceOf(resource)->pendingScale = scale;
}

const struct wl_surface_interface kSurface = {
    .destroy = destroyResource,
    .attach = surfaceAttach,
    .damage = surfaceDamage,
    .frame = surfaceFrame,
    .set_opaque_region = surfaceRegion,
    .set_input_region = surfaceRegion,
    .commit = surfaceCommit,
    .set_buffer_transform = surfaceTransform,
    .set_buffer_scale = surfaceScale,
    .damage_buffer = surfaceDamage,
    .offset = nullptr,  // version 5; the compositor offers 4
};

void surfaceGone(wl_resource *resource) {
    Surface *s = surfaceOf(resource);
    auto &list = s->server->surfaces;
    list.erase(std::remove(list.begin(), list.end(), s), list.end());
    for (auto &c : s->server->callbacks)
        if (c.surface == s) c.surface = nullptr;  // done at the next tick all the same
    // The layer surface may outlive the wl_surface, as when a client's resources go all at once;
    // layerGone then finds null and leaves the freed Surface alone.
    if (s->layer) wl_resource_set_user_data(s->layer, nullptr);
    delete s;
}

// ---- wl_region, wl_compositor

void regionRect(wl_client *, wl_resource *, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface kRegion = {
    .destroy = destroyResource, .add = regionRect, .subtract = regionRect};

// The resource owns the Surface: surfaceGone deletes it, whether the client destroys the surface
// or disconnects.
void createSurface(wl_client *client, wl_resource *resource, uint32_t id) {
    auto *server = static_cast<Server *>(wl_resource_get_user_data(resource));
    auto *s = new Surface;
    s->server = server;
    s->resource =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s->resource, &kSurface, s, surfaceGone);
    server->surfaces.push_back(s);
}
void createRegion(wl_client *client, wl_resource *, uint32_t id) {
    wl_resource *region = wl_resource_create(client, &wl_region_interface, 1, id);
    wl_resource_set_implementation(region, &kRegion, nullptr, nullptr);
}
const struct wl_compositor_interface kCompositor = {.create_surface = createSurface,
                                                    .create_region = createRegion};

void bindCompositor(wl_client *client, void *data, uint32_t version, uint32_t id) {
    wl_resource *r = wl_resource_create(client, &wl_compositor_interface, int(version), id);
    wl_resource_set_implementation(r, &kCompositor, data, nullptr);
}

// ---- wl_output

const struct wl_output_interface kOutput = {.release = destroyResource};

// Runs for each client that binds the output and describes it in one batch, which done closes.
// Events newer than the bound version must not be sent: a client bound at 3 gets scale and done
// but no name. The mode's refresh is in millihertz, so 60000 is 60 Hz.
void bindOutput(wl_client *client, void *data, uint32_t version, uint32_t id) {
    auto *output = static_cast<Output *>(data);
    wl_resource *r = wl_resource_create(client, &wl_output_interface, int(version), id);
    wl_resource_set_implementation(r, &kOutput, output, nullptr);
    wl_output_send_geometry(r, 0, 0, 340, 190, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Perlwing", "Fake",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, output->width,
                        output->height, 60000);
    if (version >= 2) wl_output_send_scale(r, 1);
    if (version >= 4) {
        wl_output_send_name(r, output->name.c_str());
        wl_output_send_description(r, "the test's own output");
    }
    if (version >= 2) wl_output_send_done(r);
}

// ---- the layer shell

void layerSize(wl_client *, wl_resource *, uint32_t, uint32_t) {}
void layerAnchor(wl_client *, wl_resource *, uint32_t) {}
void layerZone(wl_client *, wl_resource *, int32_t) {}
void layerMargin(wl_client *, wl_resource *, int32_t, int32_t, int32_t, int32_t) {}
void layerKeyboard(wl_client *, wl_resource *, uint32_t) {}
void layerPopup(wl_client *, wl_resource *, wl_resource *) {}
void layerAck(wl_client *, wl_resource *, uint32_t) {}
void layerLayer(wl_client *, wl_resource *, uint32_t) {}

// Every request but destroy is accepted and dropped, so the size, anchors or margins a client asks
// for do not alter the size it is configured with.
const struct zwlr_layer_surface_v1_interface kLayerSurface = {
    .set_size = layerSize,
    .set_anchor = layerAnchor,
    .set_exclusive_zone = layerZone,
    .set_margin = layerMargin,
    .set_keyboard_interactivity = layerKeyboard,
    .get_popup = layerPopup,
    .ack_configure = layerAck,
    .destroy = destroyResource,
    .set_layer = layerLayer,
};

void layerGone(wl_resource *resource) {
    if (auto *s = static_cast<Surface *>(wl_resource_get_user_data(resource))) s->layer = nullptr;
}

// Gives the surface its role and keeps its output's size for the configure that commit sends.
// Nothing is sent here, since the protocol has the client commit once before the first configure.
void getLayerSurface(wl_client *client, wl_resource *resource, uint32_t id, wl_resource *surface,
                     wl_resource *output, uint32_t, const char *) {
    Surface *s = surfaceOf(surface);
    // The saver always names its output.
    const auto *o =
        output ? static_cast<const Output *>(wl_resource_get_user_data(output)) : nullptr;
    s->output = o;
    // A surface that names no output gets this size, and closeSurfacesOn never closes it, as it
    // has no output name to match.
    s->width = o ? o->width : FakeCompositor::kOutputWidth;
    s->height = o ? o->height : FakeCompositor::kOutputHeight;
    s->layer = wl_resource_create(client, &zwlr_layer_surface_v1_interface,
                                  wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s->layer, &kLayerSurface, s, layerGone);
}
const struct zwlr_layer_shell_v1_interface kLayerShell = {.get_layer_surface = getLayerSurface,
                                                          .destroy = destroyResource};

void bindLayerShell(wl_client *client, void *data, uint32_t version, uint32_t id) {
    wl_resource *r = wl_resource_create(client, &zwlr_layer_shell_v1_interface, int(version), id);
    wl_resource_set_implementation(r, &kLayerShell, data, nullptr);
}

// ---- wp_viewporter

void viewportSource(wl_client *, wl_resource *, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}
void viewportDestination(wl_client *, wl_resource *resource, int32_t width, int32_t height) {
    if (auto *s = static_cast<Surface *>(wl_resource_get_user_data(resource))) {
        s->pendingViewportWidth = width;
        s->pendingViewportHeight = height;
    }
}
const struct wp_viewport_interface kViewport = {.destroy = destroyResource,
                                                .set_source = viewportSource,
                                                .set_destination = viewportDestination};

void getViewport(wl_client *client, wl_resource *, uint32_t id, wl_resource *surface) {
    wl_resource *r = wl_resource_create(client, &wp_viewport_interface, 1, id);
    // A viewport that outlives its surface is the client's error; the
    // test's client destroys it first.
    wl_resource_set_implementation(r, &kViewport, surfaceOf(surface), nullptr);
}
const struct wp_viewporter_interface kViewporter = {.destroy = destroyResource,
                                                    .get_viewport = getViewport};

void bindViewporter(wl_client *client, void *, uint32_t version, uint32_t id) {
    wl_resource *r = wl_resource_create(client, &wp_viewporter_interface, int(version), id);
    wl_resource_set_implementation(r, &kViewporter, nullptr, nullptr);
}

// ---- wp_fractional_scale_manager_v1

const struct wp_fractional_scale_v1_interface kFractional = {.destroy = destroyResource};

void fractionalGone(wl_resource *resource) {
    auto *server = static_cast<Server *>(wl_resource_get_user_data(resource));
    auto &list = server->fractional;
    list.erase(std::remove(list.begin(), list.end(), resource), list.end());
}

// Sends the scale at once, so that a client need not wait for a change to learn it. The surface is
// ignored, as every object gets the same scale. The lock is needed because setPreferredScale may
// be writing scale120 on the test's thread.
void getFractionalScale(wl_client *client, wl_resource *manager, uint32_t id, wl_resource *) {
    auto *server = static_cast<Server *>(wl_resource_get_user_data(manager));
    wl_resource *r = wl_resource_create(client, &wp_fractional_scale_v1_interface, 1, id);
    wl_resource_set_implementation(r, &kFractional, server, fractionalGone);
    server->fractional.push_back(r);
    std::lock_guard<std::mutex> lock(server->mutex);
    wp_fractional_scale_v1_send_preferred_scale(r, uint32_t(server->scale120));
}
const struct wp_fractional_scale_manager_v1_interface kFractionalManager = {
    .destroy = destroyResource, .get_fractional_scale = getFractionalScale};

void bindFractional(wl_client *client, void *data, uint32_t version, uint32_t id) {
    wl_resource *r =
        wl_resource_create(client, &wp_fractional_scale_manager_v1_interface, int(version), id);
    wl_resource_set_implementation(r, &kFractionalManager, data, nullptr);
}

int onTimer(void *data) {
    static_cast<Server *>(data)->tick();
    return 0;
}

}  // namespace

// Applies the pending state, records and disposes of a new buffer, makes the surface's frame
// callbacks due, and answers a layer surface's first commit with its configure. Scale and viewport
// carry over from commit to commit; the buffer does not.
void FakeCompositor::Server::commit(Surface &s) {
    s.committed.bufferScale = s.pendingScale;
    s.committed.viewportWidth = s.pendingViewportWidth;
    s.committed.viewportHeight = s.pendingViewportHeight;
    if (s.pendingBuffer) {
        // A buffer that is not wl_shm's has no size to read here: the surface keeps its previous
        // one, but the commit still counts.
        if (wl_shm_buffer *shm = wl_shm_buffer_get(s.pendingBuffer)) {
            s.committed.bufferWidth = wl_shm_buffer_get_width(shm);
            s.committed.bufferHeight = wl_shm_buffer_get_height(shm);
        }
        s.committed.buffers++;
        bool holding;
        {
            std::lock_guard<std::mutex> lock(mutex);
            holding = holdReleases;
            for (const auto &h : held)
                if (h->buffer == s.pendingBuffer) reused++;
        }
        // Nothing is shown: the pixels are not needed past this point,
        // unless the test holds the buffers as a busy compositor would.
        if (holding)
            hold(s.pendingBuffer);
        else
            wl_buffer_send_release(s.pendingBuffer);
        s.pendingBuffer = nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        // A surface without the layer role adds to buffers but leaves last alone.
        if (s.layer) last = s.committed;
        if (++buffers == signalAt) kill(signalPid, signalNumber);
    }
    // A null surface marks the callback as due. Those of other surfaces wait for their own
    // commits.
    for (auto &c : callbacks)
        if (c.surface == &s) c.surface = nullptr;
    if (s.layer && !s.configured) {
        s.configured = true;
        zwlr_layer_surface_v1_send_configure(s.layer, ++serial, uint32_t(s.width),
                                             uint32_t(s.height));
    }
}

namespace {

// FNV-1a over a buffer's pixels; 0 for a buffer that is not wl_shm's.
uint64_t digestOf(wl_resource *buffer) {
    wl_shm_buffer *shm = wl_shm_buffer_get(buffer);
    if (!shm) return 0;
    // libwayland guards the reads between begin and end against a client that shrinks its shared
    // memory; without that, touching the lost pages would kill the test with SIGBUS.
    wl_shm_buffer_begin_access(shm);
    const auto *p = static_cast<const uint8_t *>(wl_shm_buffer_get_data(shm));
    // Takes in any padding at the row ends: 50 rows at a stride of 416 bytes make 20800 bytes,
    // even if only 400 of each row are pixels.
    const size_t bytes =
        size_t(wl_shm_buffer_get_stride(shm)) * size_t(wl_shm_buffer_get_height(shm));
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
    wl_shm_buffer_end_access(shm);
    return h;
}

// Drops the record of a buffer destroyed while held; releaseHeld would otherwise read it and send
// a release to a resource that is gone. The pixels of such a buffer are not compared.
void heldBufferGone(wl_listener *listener, void *) {
    auto *h = reinterpret_cast<Server::Held *>(listener);
    auto &list = h->server->held;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [h](const auto &entry) { return entry.get() == h; }),
               list.end());
}

}  // namespace

// Makes one record per held commit, so a buffer committed twice during a hold gets two records and
// later two releases. The digest fixes the pixels as they are now, for releaseHeld to compare.
void FakeCompositor::Server::hold(wl_resource *buffer) {
    auto h = std::make_unique<Held>();
    h->server = this;
    h->buffer = buffer;
    h->digest = digestOf(buffer);
    h->destroyed.notify = heldBufferGone;
    wl_resource_add_destroy_listener(buffer, &h->destroyed);
    held.push_back(std::move(h));
}

void FakeCompositor::Server::releaseHeld() {
    std::vector<std::unique_ptr<Held>> going;
    going.swap(held);
    for (auto &h : going) {
        // A buffer that is not wl_shm's gives 0 both times and so is never counted as written.
        if (digestOf(h->buffer) != h->digest) {
            // Locks for the count alone, so callers must not hold the mutex: std::mutex cannot be
            // locked twice by one thread.
            std::lock_guard<std::mutex> lock(mutex);
            written++;
        }
        // The record is freed when this function ends, while the buffer lives on; a listener left
        // linked would point into freed memory.
        wl_list_remove(&h->destroyed.link);
        wl_buffer_send_release(h->buffer);
    }
}

// Called by start before the thread exists and afterwards only from tick, so the output list is
// never changed by two threads at once.
void FakeCompositor::Server::plugIn(const Output &output) {
    outputs.push_back(std::make_unique<Output>(output));
    Output *o = outputs.back().get();
    o->global = wl_global_create(display, &wl_output_interface, 4, o, bindOutput);
}

// Takes the test's orders in one short locked step, then acts on them unlocked. Outputs are added
// before any are removed, whatever order the test called in: removing an old A and adding a new A
// within one tick takes both away. Closing comes last and still works for an output just removed,
// because its record stays.
void FakeCompositor::Server::tick() {
    bool holding, releasing;
    std::vector<Output> adding;
    std::vector<std::string> removing, closing;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (scaleChanged)
            for (wl_resource *r : fractional)
                wp_fractional_scale_v1_send_preferred_scale(r, uint32_t(scale120));
        scaleChanged = false;
        holding = hidden;
        releasing = !holdReleases;
        adding.swap(toAdd);
        removing.swap(toRemove);
        closing.swap(toClose);
    }
    if (releasing) releaseHeld();
    for (const Output &o : adding) plugIn(o);
    for (const std::string &name : removing)
        for (auto &o : outputs)
            if (o->name == name && !o->removed) {
                // Clients hear global_remove; the global itself stays until
                // the display goes, for the wl_output objects still bound.
                wl_global_remove(o->global);
                o->removed = true;
            }
    for (const std::string &name : closing)
        for (Surface *s : surfaces)
            if (s->layer && s->output && s->output->name == name)
                zwlr_layer_surface_v1_send_closed(s->layer);
    // Gathered first because destroying a callback erases it from callbacks, which would upset a
    // loop running over that list.
    std::vector<wl_resource *> due;
    // Counts callbacks, and hides the member of the same name, which lists buffers.
    int held = 0;
    for (const auto &c : callbacks)
        if (!c.surface && holding)
            held++;
        else if (!c.surface)
            due.push_back(c.resource);
    {
        std::lock_guard<std::mutex> lock(mutex);
        heldCallbacks = held;
    }
    // The protocol wants milliseconds in 32 bits with no fixed starting point, so the value may
    // wrap round, after about 49.7 days.
    const uint32_t now = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    for (wl_resource *r : due) {
        wl_callback_send_done(r, now);
        wl_resource_destroy(r);  // callbackGone takes it off the list
    }
    wl_display_flush_clients(display);
    // The timer fires once per arming; without this line no further tick would run.
    wl_event_source_timer_update(timer, kFrameMs);
}

// The setup runs on the caller's thread and needs no lock, because the server's thread starts only
// once all globals and the timer exist. An early return destroys c, whose destructor copes with a
// server that has no display or no thread yet.
std::unique_ptr<FakeCompositor> FakeCompositor::start(int scale120, std::string *error, int width,
                                                      int height) {
    std::unique_ptr<FakeCompositor> c(new FakeCompositor);
    c->server_ = std::make_unique<Server>();
    Server &s = *c->server_;
    s.scale120 = scale120;
    std::filesystem::permissions(s.runtime.path(), std::filesystem::perms::owner_all);
    s.display = wl_display_create();
    {
        // libwayland makes the socket in the folder that XDG_RUNTIME_DIR names at the time of the
        // call, so it has to be set before wl_display_add_socket_auto.
        ScopedEnv runtime("XDG_RUNTIME_DIR", s.runtime.path().c_str());
        const char *name = s.display ? wl_display_add_socket_auto(s.display) : nullptr;
        if (!name) {
            if (error) *error = "the fake compositor cannot make its socket";
            return nullptr;
        }
        s.socket = name;
    }
    wl_display_init_shm(s.display);
    wl_global_create(s.display, &wl_compositor_interface, 4, &s, bindCompositor);
    s.plugIn({"FAKE-1", width, height});
    wl_global_create(s.display, &zwlr_layer_shell_v1_interface, 4, &s, bindLayerShell);
    wl_global_create(s.display, &wp_viewporter_interface, 1, &s, bindViewporter);
    wl_global_create(s.display, &wp_fractional_scale_manager_v1_interface, 1, &s, bindFractional);
    s.timer = wl_event_loop_add_timer(wl_display_get_event_loop(s.display), onTimer, &s);
    wl_event_source_timer_update(s.timer, kFrameMs);
    // The thread refers to the Server itself and not to c, so c can be returned and moved while it
    // runs.
    s.thread = std::thread([&s] { wl_display_run(s.display); });
    return c;
}

// Stops the thread first, since the rest touches objects that the thread uses. The clients go
// before the display, and their destroy handlers still use the Server's lists, which live until
// server_ is freed after this body.
FakeCompositor::~FakeCompositor() {
    if (!server_ || !server_->display) return;
    if (server_->thread.joinable()) {
        wl_display_terminate(server_->display);  // safe from another thread: it writes an eventfd
        server_->thread.join();
    }
    wl_display_destroy_clients(server_->display);
    if (server_->timer) wl_event_source_remove(server_->timer);
    wl_display_destroy(server_->display);
}

void FakeCompositor::becomeTheDisplay() const {
    setenv("XDG_RUNTIME_DIR", server_->runtime.path().c_str(), 1);
    setenv("WAYLAND_DISPLAY", server_->socket.c_str(), 1);
    unsetenv("DISPLAY");
}

// Two calls within one tick send only the later value to existing objects. One created between the
// call and the tick gets the new scale at its creation and again at the tick.
void FakeCompositor::setPreferredScale(int scale120) {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->scale120 = scale120;
    server_->scaleChanged = true;
}

// Held callbacks stay in the list, still marked as due, so the first tick after hidden turns false
// answers them all: three held back over twenty ticks go out together.
void FakeCompositor::setHidden(bool hidden) {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->hidden = hidden;
}

void FakeCompositor::addOutput(const std::string &name, int width, int height) {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->toAdd.push_back({name, width, height});
}

void FakeCompositor::removeOutput(const std::string &name) {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->toRemove.push_back(name);
}

void FakeCompositor::closeSurfacesOn(const std::string &name) {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->toClose.push_back(name);
}

// When the hold ends, earlier buffers wait for the next tick, while one committed before that tick
// is released at once.
void FakeCompositor::setHoldReleases(bool hold) {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->holdReleases = hold;
}

int FakeCompositor::buffersReused() const {
    std::lock_guard<std::mutex> lock(server_->mutex);
    return server_->reused;
}

// Counted in releaseHeld, so it stands still during a hold; read it once the hold has ended and a
// tick has passed.
int FakeCompositor::heldBuffersWritten() const {
    std::lock_guard<std::mutex> lock(server_->mutex);
    return server_->written;
}

FakeCompositor::Committed FakeCompositor::lastCommitted() const {
    std::lock_guard<std::mutex> lock(server_->mutex);
    return server_->last;
}

// A snapshot from the last tick: a call to setHidden shows here only when the next tick has run.
int FakeCompositor::heldCallbacks() const {
    std::lock_guard<std::mutex> lock(server_->mutex);
    return server_->heldCallbacks;
}

int FakeCompositor::buffersCommitted() const {
    std::lock_guard<std::mutex> lock(server_->mutex);
    return server_->buffers;
}

// The count runs from the server's start, not from this call: with 10 buffers taken, 12 signals at
// the second one from now, and 10 or less never signals. A further call replaces the earlier
// order, and 0 cancels it.
void FakeCompositor::signalAt(int buffers, pid_t pid, int signal) {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->signalAt = buffers;
    server_->signalPid = pid;
    server_->signalNumber = signal;
}

std::string FakeCompositor::socketPath() const {
    return server_->runtime.path() + "/" + server_->socket;
}
