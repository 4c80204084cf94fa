// SPDX-License-Identifier: GPL-2.0-or-later
// A media type that owns its format block: copies deep, frees itself.
#pragma once

#include "platform/dshow/MediaType.h"

#include <cstring>

namespace dshow {

class OwnedMediaType
{
public:
    OwnedMediaType() { std::memset(&mt_, 0, sizeof mt_); }
    // Takes over mt's format block and reference.
    static OwnedMediaType adopt(AM_MEDIA_TYPE mt)
    {
        OwnedMediaType o;
        o.mt_ = mt;
        return o;
    }
    explicit OwnedMediaType(const AM_MEDIA_TYPE &mt) : OwnedMediaType() { CopyMediaType(&mt_, &mt); }
    OwnedMediaType(const OwnedMediaType &o) : OwnedMediaType(o.mt_) {}
    OwnedMediaType(OwnedMediaType &&o) noexcept : OwnedMediaType() { std::swap(mt_, o.mt_); }
    OwnedMediaType &operator=(OwnedMediaType o) noexcept
    {
        std::swap(mt_, o.mt_);
        return *this;
    }
    ~OwnedMediaType() { FreeMediaType(mt_); }

    const AM_MEDIA_TYPE &get() const { return mt_; }
    AM_MEDIA_TYPE &get() { return mt_; }
    const AM_MEDIA_TYPE *operator->() const { return &mt_; }
    AM_MEDIA_TYPE *operator->() { return &mt_; }
    bool empty() const { return mt_.majortype == GUID_NULL && !mt_.pbFormat; }
    void clear() { *this = OwnedMediaType(); }

private:
    AM_MEDIA_TYPE mt_;
};

} // namespace dshow
