// SPDX-License-Identifier: GPL-2.0-or-later
// The measuring engine's working memory between measurements.
#pragma once

namespace analysis {

// A measurement allocates and frees some 12 MB of picture-sized buffers. With the C library's
// default the freed heap goes back to the system each time and the next measurement faults
// every page in again: up to a third of a hard picture's time. A program that measures calls
// this once at its start so that up to 32 MB of freed heap is kept for reuse.
void keepWorkingMemoryForReuse();

} // namespace analysis
