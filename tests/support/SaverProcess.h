#pragma once
// The saver (or a peer program) as a child process, for the end-to-end tests
// of its hosts and the show benchmark: run with the caller's environment and
// any variables given laid over it, standard input from /dev/null, standard
// output and error into a log file. The destructor kills and reaps it if the
// caller has not ended it.

#include <string>
#include <sys/types.h>
#include <vector>

class TempDir;

// Points every saver this process starts from now on at home's folders (HOME,
// XDG_CONFIG_HOME, XDG_CACHE_HOME), outside XScreenSaver (no
// XSCREENSAVER_WINDOW), and, under the sanitizers, without the leak check:
// Mesa's driver, unloaded at exit, leaves allocations no stack can be read
// for. The saver's own code is leak-checked in process by the view, loader
// and snapshot tests.
void useSaverHome(const TempDir &home);

class SaverProcess {
public:
    // env: "NAME=value" entries for this child only, each in place of the
    // caller's variable of that name.
    SaverProcess(const std::string &program, const std::vector<std::string> &args,
                 const std::string &log, const std::vector<std::string> &env = {});
    ~SaverProcess();
    SaverProcess(const SaverProcess &) = delete;
    SaverProcess &operator=(const SaverProcess &) = delete;

    // What the kernel counted for the child, once it has been reaped.
    struct Usage {
        double cpu = 0;     // user + system seconds
        double peakMB = 0;  // peak resident memory, 2^20 bytes
    };

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }  // -1 once reaped
    const Usage &usage() const { return usage_; }
    // Whether it still runs (reaps it once it has ended).
    bool running();
    // Sends SIGTERM and waits up to `seconds` for the exit; the exit status,
    // or -1 when it did not exit normally in time. *took: seconds waited.
    int terminate(double seconds, double *took);
    // Waits up to `seconds` for it to end by itself; the exit status, or -1
    // when it did not exit normally in time.
    int wait(double seconds);

private:
    pid_t pid_ = -1;
    int status_ = -1;  // once reaped
    Usage usage_;      // once reaped
};
