// SPDX-License-Identifier: GPL-2.0-or-later
// The counted-reference base interface and ComPtr, the smart pointer that holds one reference.
#pragma once

#include "platform/dshow/Guids.h"

#include <cstddef>
#include <type_traits>
#include <utility>

// Every interface of the layer derives from IUnknown. Objects are created holding one
// reference; Release of the last one destroys them.
struct IUnknown
{
    // E_POINTER when out is null; E_NOINTERFACE (and *out null) when the object lacks iid.
    virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default; // only Release destroys
};

namespace dshow {

// Holds one counted reference. Assigning nullptr releases it, like the callers' "assign none".
// Out-parameters are filled through put(), which releases the old reference first.
template <class T>
class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T *p) : p_(p) // takes a reference of its own
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr &o) : ComPtr(o.p_) {}
    template <class U>
        requires std::is_convertible_v<U *, T *>
    ComPtr(const ComPtr<U> &o) : ComPtr(static_cast<T *>(o.get()))
    {
    }
    ComPtr(ComPtr &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ComPtr() { reset(); }

    ComPtr &operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }
    ComPtr &operator=(T *p)
    {
        if (p)
            p->AddRef();
        reset();
        p_ = p;
        return *this;
    }
    ComPtr &operator=(const ComPtr &o) { return *this = o.p_; }
    ComPtr &operator=(ComPtr &&o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }

    // Adopts a reference the caller already owns (no AddRef).
    static ComPtr attach(T *p)
    {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    // Gives the reference away without releasing it.
    T *detach() { return std::exchange(p_, nullptr); }

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    operator T *() const { return p_; }

    // For out-parameters: releases what is held and returns the slot to fill.
    T **put()
    {
        reset();
        return &p_;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }

    // QueryInterface into another pointer; returns the call's result.
    template <class U>
    HRESULT queryInterface(REFIID iid, ComPtr<U> &out) const
    {
        if (!p_) {
            out = nullptr;
            return E_POINTER;
        }
        return p_->QueryInterface(iid, out.putVoid());
    }

private:
    void reset()
    {
        if (T *old = std::exchange(p_, nullptr))
            old->Release();
    }

    T *p_ = nullptr;
};

} // namespace dshow
