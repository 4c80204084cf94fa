// SPDX-License-Identifier: GPL-2.0-or-later
// Reference counting and QueryInterface for the layer's own objects.
#pragma once

#include "platform/dshow/Unknown.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

namespace dshow {

// Base of every object the layer hands out. It starts with one reference, which the creator
// adopts (ComPtr::attach or makeCom); the last Release deletes it.
class RefCounted
{
public:
    RefCounted(const RefCounted &) = delete;
    RefCounted &operator=(const RefCounted &) = delete;

    ULONG addRefObject() { return ++refs_; }
    ULONG releaseObject()
    {
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

    // The interface pointer for iid, or null. Every interface here derives from IUnknown in a
    // single line, so the pointer is also the interface's IUnknown.
    virtual IUnknown *interfaceFor(REFIID iid) = 0;

    HRESULT queryObject(REFIID iid, void **out)
    {
        if (!out)
            return E_POINTER;
        IUnknown *u = interfaceFor(iid);
        if (!u) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        u->AddRef();
        *out = u;
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// The three IUnknown methods of a class deriving from RefCounted and one or more interfaces.
#define DSHOW_COM_METHODS                                                                          \
    HRESULT QueryInterface(REFIID iid, void **out) override { return queryObject(iid, out); }      \
    ULONG AddRef() override { return addRefObject(); }                                             \
    ULONG Release() override { return releaseObject(); }

template <class T, class... Args>
ComPtr<T> makeCom(Args &&...args)
{
    return ComPtr<T>::attach(new T(std::forward<Args>(args)...));
}

// Copies text into a fixed wide buffer of capacity characters, always terminated.
inline void copyName(OLECHAR *target, std::size_t capacity, const std::u16string &text)
{
    const std::size_t n = std::min(text.size(), capacity - 1);
    for (std::size_t i = 0; i < n; ++i)
        target[i] = text[i];
    target[n] = 0;
}

// A task-memory copy of text (CoTaskMemFree).
OLECHAR *taskString(const std::u16string &text);

} // namespace dshow
