// SPDX-License-Identifier: GPL-2.0-or-later
// One group of libraries behind call stubs, as cmake/LazyStubsGenerate.cmake writes it.
#pragma once

#include <QString>

extern "C" {

struct LazyGroup {
    const char *name;           // "measure", "clips", "server"
    const char *const *sonames; // null-terminated, in load order (at most 8)
    const char *const *symbols;
    void **slots;               // symbols[i] is called through slots[i]
    long count;
};

// Called by a stub's first call, from any thread: loads the group and returns the function,
// after putting it into the stub's slot. A library that cannot be loaded (or lacks the
// function) is logged and told on stderr, and ends the program: the stub has no caller to
// return an error to. The entry points that can go on without the group ask
// lazyload::ensureLoaded() first.
void *lazyload_resolve(LazyGroup *group, long index);
}

namespace lazyload {

// Loads the group's libraries unless they are loaded; false with the loader's reason in *why.
bool loadGroup(LazyGroup &group, QString *why);

} // namespace lazyload
