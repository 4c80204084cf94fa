// SPDX-License-Identifier: GPL-2.0-or-later
// The table of injected failures.
#include "platform/dshow/FailureInjection.h"

#include <map>
#include <mutex>

namespace dshow {
namespace {

// One armed failure: the result to return, how many failing calls remain, and how many normal
// calls to let through first.
struct Injection
{
    HRESULT hr;
    int count; // -1: until cleared
    int skip;
};

std::mutex &tableMutex()
{
    static std::mutex m; // guards table()
    return m;
}

// std::less<> lets find take a string_view, so lookups by a C string need no temporary
// std::string.
std::map<std::string, Injection, std::less<>> &table()
{
    static std::map<std::string, Injection, std::less<>> t;
    return t;
}

} // namespace

void injectFailure(const std::string &operation, HRESULT hr, int count, int skip)
{
    std::lock_guard lock(tableMutex());
    // Count zero disarms the name; any other count replaces an earlier entry for it, resetting its
    // skip.
    if (count == 0)
        table().erase(operation);
    else
        table()[operation] = Injection{hr, count, skip};
}

void clearInjectedFailures()
{
    std::lock_guard lock(tableMutex());
    table().clear();
}

std::optional<HRESULT> injectedFailure(const char *operation)
{
    std::lock_guard lock(tableMutex());
    auto &t = table();
    if (t.empty())
        return std::nullopt;
    auto it = t.find(std::string_view(operation));
    if (it == t.end())
        return std::nullopt;
    Injection &inj = it->second;
    if (inj.skip > 0) {
        --inj.skip;
        return std::nullopt;
    }
    const HRESULT hr = inj.hr;
    // Example: count 2 fails twice and the second call erases the entry; count -1 never reaches
    // zero, so it stays until cleared.
    if (inj.count > 0 && --inj.count == 0)
        t.erase(it);
    return hr;
}

} // namespace dshow
