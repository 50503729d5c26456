/*
 * Runs a program to its end and collects its exit status, output and errors. Files in a temporary
 * folder carry all three streams, so the parent need not feed or drain pipes while it waits, and
 * large output cannot block the child. Failures to set up, spawn or wait go through cannotRun.
 */
#include "ToolRun.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Frees the file actions however runTool leaves.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
};

// ADD_FAILURE marks the test failed but does not leave the function, so the caller still gets a
// result to return.
ToolRun cannotRun(const std::string &program, const std::string &why) {
    ADD_FAILURE() << "cannot run " << program << ": " << why;
    return {-1, "", why};
}

}  // namespace

ToolRun runTool(const std::string &program, const std::vector<std::string> &args,
                const std::string &input) {
    TempDir dir;
    if (dir.path().empty()) return cannotRun(program, "no temporary folder");
    dir.write("in", input);
    const std::string in = dir.file("in"), out = dir.file("out"), err = dir.file("err");

    // posix_spawn takes char *const argv[] but does not change the strings.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&spawn.actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid;
    int failed = posix_spawn(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), environ);
    // posix_spawn returns the error number itself, so strerror takes that and not errno.
    if (failed != 0) return cannotRun(program, strerror(failed));

    int raw = 0;
    // A signal handled by the test process can interrupt the wait; only EINTR is retried.
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR) return cannotRun(program, std::string("waitpid: ") + strerror(errno));
    // The result is built before dir is destroyed, so both files still exist when read.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.read("out"), dir.read("err")};
}
