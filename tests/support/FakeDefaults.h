#pragma once
// A settings domain in memory for tests: the view's own memory store, which
// reads values as the real store does and writes nothing to disk.

#include "PWMemoryDefaults.h"

using FakeDefaults = PWMemoryDefaults;
