// SPDX-License-Identifier: GPL-2.0-or-later
// Libraries the station loads on their first use instead of at its start.
#pragma once

#include <QString>

namespace lazyload {

// The groups of libraries that a program may reach through call stubs (cmake/LazyLibraries.cmake)
// instead of linking them: the measuring engine's OpenCV, the clips' FFmpeg, the server store's
// libpq.
enum class Group { Measure, Clips, Server };

// Loads the group's libraries now, unless the program links them directly (the tools and the
// tests) or they are loaded already. Returns false with the loader's reason in *why, which names
// the missing library. Thread-safe.
bool ensureLoaded(Group group, QString *why = nullptr);

// Whether the group's libraries are in the process: always true when they are linked directly.
bool isLoaded(Group group);

// Whether this program reaches the group through call stubs.
bool isLinkedLazily(Group group);

} // namespace lazyload
