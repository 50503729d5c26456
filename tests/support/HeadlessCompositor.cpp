/*
 * Builds a command line for sway or weston, runs it as a child process and polls its runtime
 * folder until clients can use it. Both ways of starting differ only in the backend variables they
 * pass to launch, which fills in the paths that the other methods then use to reach the
 * compositor. An empty ipc_ marks a weston, since only the sway branch sets it, and screenshot
 * chooses its tool by that. Queries and screenshots go through command-line tools, so this process
 * opens no Wayland connection here.
 */
#include "HeadlessCompositor.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <thread>
#include <unistd.h>

#include "ScopedEnv.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

constexpr double kStartSeconds = 20;

// The compositor's own socket in the runtime folder ("" while none), and
// sway's IPC socket.
std::string findEntry(const std::string &folder, const std::string &prefix,
                      const std::string &suffix) {
    // With an error code passed, a folder that cannot be opened gives an empty range, so the
    // result is "" just as for no match.
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // A socket wayland-1 has a wayland-1.lock beside it, which also matches the prefix with an
        // empty suffix and must not be taken for the socket.
        if (name.starts_with(prefix) && name.ends_with(suffix) && !name.ends_with(".lock") &&
            entry.is_socket())
            return name;
    }
    return "";
}

}  // namespace

std::unique_ptr<HeadlessCompositor> HeadlessCompositor::start(Kind kind, int outputs,
                                                              std::string *error,
                                                              const std::string &swayConfig) {
    // launch uses the backend variables and the output count for sway only; a weston gets neither.
    return launch(kind, outputs,
                  {"WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs)},
                  error, swayConfig);
}

std::unique_ptr<HeadlessCompositor> HeadlessCompositor::startInside(const HeadlessCompositor &host,
                                                                    int outputs,
                                                                    std::string *error) {
    // An absolute WAYLAND_DISPLAY reaches the host's socket from this
    // compositor's own runtime folder; both run as the same user.
    return launch(Kind::kSway, outputs,
                  {"WLR_BACKENDS=wayland", "WLR_WL_OUTPUTS=" + std::to_string(outputs),
                   "WAYLAND_DISPLAY=" + host.runtime_ + "/" + host.socket_},
                  error, "");
}

std::unique_ptr<HeadlessCompositor> HeadlessCompositor::launch(
    Kind kind, int outputs, const std::vector<std::string> &backend, std::string *error,
    const std::string &swayConfig) {
    // Owned from the start, so each early return below also ends a process already running and
    // removes the folder.
    std::unique_ptr<HeadlessCompositor> c(new HeadlessCompositor);
    // Reads the log while c still holds the folder; after the return both are gone.
    auto fail = [&](const std::string &why) {
        if (error) *error = why + "\n" + c->dir_.read("compositor.log");
        return nullptr;
    };
    if (c->dir_.path().empty()) return fail("no temporary folder");
    c->runtime_ = c->dir_.file("runtime");
    fs::create_directories(c->runtime_);
    // Replaces the whole mode rather than adding to it: 0700, as the XDG rules ask of a runtime
    // folder.
    fs::permissions(c->runtime_, fs::perms::owner_all);
    // No "output * bg": its swaybg would cover the background layer.
    c->dir_.write("sway.conf", swayConfig + "\n");

    std::vector<std::string> argv;
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        if (!nobody) return fail("no user nobody to run the compositor as");
        if (chown(c->runtime_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            return fail("cannot hand the runtime folder to nobody");
        // nobody does not own the parent folder and needs search permission on it to reach the two
        // paths inside. Without read permission it still cannot list the folder.
        fs::permissions(c->dir_.path(), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(c->dir_.file("sway.conf"), fs::perms::others_read, fs::perm_options::add);
        // setpriv and env each replace themselves with the command they are given, so no wrapper
        // process stays between this one and the compositor.
        argv = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
    }
    // env applies its removals before its assignments, so the WAYLAND_DISPLAY that startInside
    // passes in backend still takes effect.
    argv.insert(argv.end(), {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                             "XDG_RUNTIME_DIR=" + c->runtime_, "HOME=" + c->runtime_});
    if (kind == Kind::kSway) {
        // These must precede the program name, since env takes the first word without an equals
        // sign as the command.
        argv.insert(argv.end(), backend.begin(), backend.end());
        argv.insert(argv.end(), {"WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "sway", "-c",
                                 c->dir_.file("sway.conf")});
    } else {
        // --debug lets any client take screenshots.
        argv.insert(argv.end(),
                    {"weston", "--backend=headless-backend.so", "--use-pixman", "--idle-time=0",
                     "--width=1280", "--height=720", "--socket=wayland-1", "--debug"});
    }
    c->process_ = std::make_unique<ServerProcess>(argv, c->dir_.file("compositor.log"));
    if (c->process_->pid() < 0) return fail("cannot start the compositor");

    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
    for (;;) {
        // Tested only at the top of a round, so a round that began in time still succeeds if its
        // swaymsg call ends after the deadline.
        if (std::chrono::steady_clock::now() > deadline)
            return fail("the compositor did not come up");
        if (c->socket_.empty()) c->socket_ = findEntry(c->runtime_, "wayland-", "");
        if (kind == Kind::kSway && c->ipc_.empty()) {
            std::string ipc = findEntry(c->runtime_, "sway-ipc.", ".sock");
            if (!ipc.empty()) c->ipc_ = c->runtime_ + "/" + ipc;
        }
        // The IPC path is tested first, so swaymsg runs only once there is a socket to name. With
        // outputs 2 and one listed so far, or with a failed call that lists none, the loop goes
        // round again.
        bool up =
            !c->socket_.empty() && (kind == Kind::kWeston ||
                                    (!c->ipc_.empty() && int(c->outputNames().size()) == outputs));
        if (up) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Members go in reverse order of declaration: process_ first, so the compositor has ended before
// dir_ goes.
HeadlessCompositor::~HeadlessCompositor() = default;

void HeadlessCompositor::becomeTheDisplay() const {
    // Changes the whole process and nothing here restores it, so call it before a client connects
    // and before other threads read the environment.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
    unsetenv("DISPLAY");
}

int HeadlessCompositor::swaymsg(const std::vector<std::string> &args, std::string *out) const {
    // Naming the socket keeps swaymsg from following a SWAYSOCK inherited from the user's own
    // session.
    std::vector<std::string> all{"-s", ipc_};
    all.insert(all.end(), args.begin(), args.end());
    ToolRun run = runTool("/usr/bin/swaymsg", all);
    if (out) *out = run.out + run.err;
    return run.status;
}

std::vector<std::string> HeadlessCompositor::outputNames() const {
    std::string listed;
    std::vector<std::string> names;
    if (swaymsg({"-t", "get_outputs", "-r"}, &listed) != 0) return names;
    // "name": "HEADLESS-1" for each output, at the top level of its object.
    for (size_t at = 0; (at = listed.find("\"name\": \"", at)) != std::string::npos;) {
        // Skips the 9 characters just matched to the start of the value. For a match at 0 with
        // HEADLESS-1, the name starts at 9, the closing quote is at 19, and 10 characters are
        // taken.
        at += 9;
        names.push_back(listed.substr(at, listed.find('"', at) - at));
    }
    return names;
}

bool HeadlessCompositor::screenshot(const std::string &output, const std::string &file) const {
    ScopedEnv runtime("XDG_RUNTIME_DIR", runtime_.c_str());
    ScopedEnv socket("WAYLAND_DISPLAY", socket_.c_str());
    if (ipc_.empty()) {
        // weston: its screenshooter writes wayland-screenshot-<time>.png
        // into the folder it runs in, of its one output.
        TempDir shots;
        // The folder arrives as $0, so its path needs no quoting inside the script, and a failed
        // cd gives a failing status.
        if (runTool("/bin/sh", {"-c", "cd \"$0\" && exec weston-screenshooter", shots.path()})
                .status != 0)
            return false;
        std::error_code ec;
        // Only the screenshooter writes into this folder, so the first entry is the picture; an
        // empty folder counts as failure.
        for (const auto &entry : fs::directory_iterator(shots.path(), ec)) {
            fs::copy_file(entry.path(), file, fs::copy_options::overwrite_existing, ec);
            return !ec;
        }
        return false;
    }
    return runTool("/usr/bin/grim", {"-o", output, file}).status == 0;
}

// The paths and the folder stay, but process_ is null from here on, so pid() must not be called
// afterwards.
void HeadlessCompositor::kill() { process_.reset(); }
