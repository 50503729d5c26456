#pragma once
// The program's one log function: each line goes to standard error and to
// the system log. Every line begins with "Perlwing Photos: ", which the
// caller writes as part of the format (the lines read the same everywhere).
// Any thread may call it.

void PWLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
