/*
 * Runs a program as a child process with its output in a log file, and measures what it used. The
 * constructor spawns it; running() is the one place that polls and reaps, storing the exit status
 * and resource usage and setting pid_ to -1. wait() polls through running(), and terminate() sends
 * SIGTERM before calling wait(). A child still running after a timeout stays owned by the object,
 * so a later call or the destructor can end it.
 */
#include "SaverProcess.h"

#include "TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

void useSaverHome(const TempDir &home) {
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", home.file("cache").c_str(), 1);
    unsetenv("XSCREENSAVER_WINDOW");
    const char *asan = getenv("ASAN_OPTIONS");
    // Appended rather than replacing the caller's options: "verbosity=1" becomes
    // "verbosity=1:detect_leaks=0".
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
}

SaverProcess::SaverProcess(const std::string &program, const std::vector<std::string> &args,
                           const std::string &log, const std::vector<std::string> &env) {
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (char **e = environ; *e; e++) {
        std::string_view v = *e;
        auto sameName = [&](const std::string &n) {
            // The cut keeps the '=', so "HOME=/a" and "HOME=/b" both give "HOME=" and match, while
            // "HOMEPAGE=/a" does not.
            return v.substr(0, v.find('=') + 1) == n.substr(0, n.find('=') + 1);
        };
        if (std::none_of(env.begin(), env.end(), sameName)) vars.emplace_back(v);
    }
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char *> envp;
    // Pointers are taken only once vars is complete; a later insertion could move the strings and
    // leave them dangling.
    for (auto &v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Copying descriptor 1 shares its file offset, so output and errors follow each other in the
    // log instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

SaverProcess::~SaverProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool SaverProcess::running() {
    if (pid_ <= 0) return false;
    int raw;
    rusage usage{};
    // WNOHANG makes this a poll: wait4 gives 0 while the child runs.
    if (wait4(pid_, &raw, WNOHANG, &usage) != pid_) return true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Once reaped, the pid may be reused by another process, so it must not be signalled or waited
    // for again.
    pid_ = -1;
    usage_.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux reports ru_maxrss in kilobytes: 51200 becomes 50.
    usage_.peakMB = double(usage.ru_maxrss) / 1024;
    return false;
}

int SaverProcess::wait(double seconds) {
    auto start = Clock::now();
    while (running()) {
        if (secondsSince(start) > seconds) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Kept from the reaping, so calling wait() again returns the same status at once.
    return status_;
}

int SaverProcess::terminate(double seconds, double *took) {
    auto start = Clock::now();
    if (pid_ > 0) kill(pid_, SIGTERM);
    int status = wait(seconds);
    *took = secondsSince(start);
    return status;
}
