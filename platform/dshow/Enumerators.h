// SPDX-License-Identifier: GPL-2.0-or-later
// Snapshot enumerators of pins, filters, monikers and media types.
#pragma once

#include "platform/dshow/ComObject.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/OwnedMediaType.h"

#include <vector>

namespace dshow {

// Walks a fixed list of counted references taken when the enumerator was made.
template <class Enum, class Item, const GUID &Iid>
class SnapshotEnumerator final : public RefCounted, public Enum
{
public:
    // pos lets Clone start a copy where the original stands; the vector's counted references keep
    // every item alive for as long as this enumerator exists.
    explicit SnapshotEnumerator(std::vector<ComPtr<Item>> items, std::size_t pos = 0)
        : items_(std::move(items)), pos_(pos)
    {
    }

    DSHOW_COM_METHODS

    HRESULT Next(ULONG count, Item **out, ULONG *fetched) override
    {
        // A null fetched is allowed only when at most one item is asked for, since the caller then
        // needs no count.
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && pos_ < items_.size()) {
            // Each handed-out item gets its own AddRef on top of the reference the snapshot keeps,
            // so the caller owns and must release one reference per item.
            out[n] = items_[pos_++];
            out[n]->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        // Example: three items, pos_ 1, Next(5) fills two slots, sets *fetched to 2 and returns
        // S_FALSE because fewer than asked were given.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // pos_ never passes the end, so left cannot wrap; Skip(4) with two left moves to the end
        // and returns S_FALSE.
        const std::size_t left = items_.size() - pos_;
        pos_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(Enum **out) override
    {
        if (!out)
            return E_POINTER;
        *out = makeCom<SnapshotEnumerator>(items_, pos_).detach();
        return S_OK;
    }

protected:
    IUnknown *interfaceFor(REFIID iid) override
    {
        if (iid == IID_IUnknown || iid == Iid)
            return static_cast<Enum *>(this);
        return nullptr;
    }

private:
    std::vector<ComPtr<Item>> items_;
    std::size_t pos_;
};

using PinEnumerator = SnapshotEnumerator<IEnumPins, IPin, IID_IEnumPins>;
using FilterEnumerator = SnapshotEnumerator<IEnumFilters, IBaseFilter, IID_IEnumFilters>;
using MonikerEnumerator = SnapshotEnumerator<IEnumMoniker, IMoniker, IID_IEnumMoniker>;

// Walks a copied list of media types; unlike the reference enumerators it hands out newly
// allocated copies, so callers free what Next returns.
class MediaTypeEnumerator final : public RefCounted, public IEnumMediaTypes
{
public:
    explicit MediaTypeEnumerator(std::vector<OwnedMediaType> types, std::size_t pos = 0)
        : types_(std::move(types)), pos_(pos)
    {
    }

    DSHOW_COM_METHODS

    HRESULT Next(ULONG count, AM_MEDIA_TYPE **out, ULONG *fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes **out) override;

protected:
    IUnknown *interfaceFor(REFIID iid) override;

private:
    std::vector<OwnedMediaType> types_;
    std::size_t pos_;
};

} // namespace dshow
