/*
 * Returns PW_VERSION through a function, so callers need not name it.
 */
#include "PWModule.h"

const char *PWModule::version() { return PW_VERSION; }
