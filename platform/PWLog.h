#pragma once
// The program's one log: each line goes to standard error and to the system
// log, as "Perlwing Photos: " followed by the formatted text. The prefix is
// added here, so every line reads the same whoever writes it. Any thread may
// call it.
//
// Debug lines (frame statistics, a line for each slide, the renderer's
// choice) are written only while debug lines are on: the "Debug" setting or
// --debug, which the host that reads them turns on for the whole process,
// as the system log's own mask is the process's.
//
// Command-line errors are not log lines: main and the tools write those
// with the executable's name, as command-line programs do.

enum class PWLogLevel { kError, kWarning, kInfo, kDebug };

void PWLog(PWLogLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Whether debug lines are written; off until turned on.
void PWLogShowDebug(bool on);
bool PWLogShowsDebug();
