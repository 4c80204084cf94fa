// SPDX-License-Identifier: GPL-2.0-or-later
// Libraries the station loads on their first use instead of at its start.
#include "platform/libload/LazyLibraries.h"
#include "platform/libload/LazyGroup.h"

#include <QLoggingCategory>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

Q_LOGGING_CATEGORY(lcLibload, "venulux.libload")

// Present only in a program linked with the stubs; otherwise the libraries are linked directly.
extern "C" {
// Weak declarations: a group that the program does not define has a null address, which groupOf
// passes on and the public functions take to mean the libraries are linked directly.
extern LazyGroup lazyload_group_measure __attribute__((weak));
extern LazyGroup lazyload_group_clips __attribute__((weak));
extern LazyGroup lazyload_group_server __attribute__((weak));
}

namespace lazyload {
namespace {

// A group whose soname list runs past this many entries fails in loadLocked with an error instead
// of writing beyond handles.
constexpr int kMaxLibraries = 8;

// Load state of one group, found in states() by the group's address; handles follow the order of
// group.sonames.
struct GroupState {
    void *handles[kMaxLibraries] = {};
    bool loaded = false;
    QString error;
};

// One lock for all groups, held across dlopen, so loads of different groups also wait for each
// other.
std::mutex mutex; // Protects states()

// A function-local static is built on its first call, so the map exists whenever a stub first
// reaches it, however early that is.
std::map<const LazyGroup *, GroupState> &states()
{
    static std::map<const LazyGroup *, GroupState> s;
    return s;
}

// Null when the weak group symbol is absent from the program.
LazyGroup *groupOf(Group group)
{
    switch (group) {
    case Group::Measure:
        return &lazyload_group_measure;
    case Group::Clips:
        return &lazyload_group_clips;
    case Group::Server:
        return &lazyload_group_server;
    }
    return nullptr;
}

// Each library brings its own dependencies. Call with the mutex held.
bool loadLocked(LazyGroup &group, GroupState &st)
{
    // Handles opened by an earlier attempt that failed part-way are kept, and the loop below skips
    // them, so a retry opens only the libraries not yet opened.
    if (st.loaded)
        return true;
    for (int i = 0; group.sonames[i]; ++i) {
        if (i >= kMaxLibraries) {
            st.error = QStringLiteral("more than %1 libraries in the group").arg(kMaxLibraries);
            return false;
        }
        if (st.handles[i])
            continue;
        // RTLD_NOW binds every symbol now, so a missing dependency fails here and not at some
        // later call; RTLD_LOCAL keeps the symbols out of the global namespace, which is why
        // lazyload_resolve looks each one up in every handle.
        st.handles[i] = dlopen(group.sonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!st.handles[i]) {
            st.error = QString::fromLocal8Bit(dlerror());
            return false;
        }
    }
    st.loaded = true;
    qCInfo(lcLibload) << "loaded the" << group.name << "libraries on their first use";
    return true;
}

} // namespace

bool loadGroup(LazyGroup &group, QString *why)
{
    std::lock_guard lock(mutex);
    // operator[] makes an empty state on the group's first use.
    GroupState &st = states()[&group];
    if (loadLocked(group, st))
        return true;
    qCWarning(lcLibload) << "cannot load the" << group.name << "libraries:" << st.error;
    if (why)
        *why = st.error;
    return false;
}

bool ensureLoaded(Group group, QString *why)
{
    LazyGroup *g = groupOf(group);
    // A program without stubs has no group, so it counts as loaded.
    return !g || loadGroup(*g, why);
}

bool isLoaded(Group group)
{
    LazyGroup *g = groupOf(group);
    if (!g)
        return true;
    std::lock_guard lock(mutex);
    const auto it = states().find(g);
    // No entry means no load was ever tried.
    return it != states().end() && it->second.loaded;
}

bool isLinkedLazily(Group group)
{
    return groupOf(group) != nullptr;
}

} // namespace lazyload

extern "C" void *lazyload_resolve(LazyGroup *group, long index)
{
    using namespace lazyload;
    QString reason;
    {
        std::lock_guard lock(mutex);
        GroupState &st = states()[group];
        if (loadLocked(*group, st)) {
            void *fn = nullptr;
            // Searches the libraries in load order, and the first one that exports the symbol
            // wins.
            for (int i = 0; !fn && group->sonames[i]; ++i)
                fn = dlsym(st.handles[i], group->symbols[index]);
            if (fn) {
                // The release store publishes the pointer into the stub's slot, so later calls
                // through that slot find the function without coming here.
                __atomic_store_n(&group->slots[index], fn, __ATOMIC_RELEASE);
                return fn;
            }
            // Only the first library is named in the message, though every one of them was
            // searched.
            reason = QStringLiteral("%1 is in none of %2")
                         .arg(QLatin1String(group->symbols[index]), QLatin1String(group->sonames[0]));
        } else {
            reason = st.error;
        }
        // Both failures end up in one message; the lock is released at the end of this block,
        // before the logging and the abort.
        reason = QStringLiteral("Cannot load the %1 libraries: %2").arg(QLatin1String(group->name), reason);
    }
    // The words the loader would have said at the start, had the library been linked directly.
    qCCritical(lcLibload).noquote() << reason;
    std::fprintf(stderr, "Venulux: %s\n", reason.toLocal8Bit().constData());
    // Never returns: the stub's caller expects a function to call.
    std::abort();
}
