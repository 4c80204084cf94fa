// SPDX-License-Identifier: GPL-2.0-or-later
// The median the engine's steps share: robust against the odd stray measurement.
#pragma once

#include <algorithm>
#include <vector>

namespace analysis {

// The middle value (the upper of the two middle ones for an even count); 0 for no values.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    return v[mid];
}

} // namespace analysis
