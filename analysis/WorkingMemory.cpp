// SPDX-License-Identifier: GPL-2.0-or-later
#include "analysis/WorkingMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace analysis {

void keepWorkingMemoryForReuse()
{
#if defined(__GLIBC__)
    // Fixed limits (setting them ends the library's own adjustment): buffers up to 16 MB come
    // from the heap, and the heap keeps up to 32 MB free at its top.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

} // namespace analysis
