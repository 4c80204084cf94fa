// SPDX-License-Identifier: GPL-2.0-or-later
// Allocation, copying and freeing of media types and task memory.
#include "platform/dshow/MediaType.h"

#include <cstdlib>
#include <cstring>

void *CoTaskMemAlloc(std::size_t size)
{
    // malloc(0) may return null, which callers would read as out of memory. Asking for one byte
    // gives a real pointer instead.
    return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(void *p)
{
    std::free(p);
}

void FreeMediaType(AM_MEDIA_TYPE &mt)
{
    // Pointers are nulled after freeing, so a second FreeMediaType on the same type does nothing.
    if (mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.pbFormat = nullptr;
    }
    mt.cbFormat = 0;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE *pmt)
{
    // A null pointer is accepted and ignored.
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE *target, const AM_MEDIA_TYPE *source)
{
    if (!target || !source)
        return E_POINTER;
    *target = *source;
    // The block is copied only when both the size and the pointer are set. If either is missing,
    // target gets no block at all.
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->cbFormat = 0;
            // After the shallow copy, target shares source's pUnk. Clearing it here means a later
            // FreeMediaType on target cannot release a reference that was never added.
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    // Target now holds its own reference to the shared object, balanced by FreeMediaType.
    if (target->pUnk)
        target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *source)
{
    auto *mt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt)
        return nullptr;
    // On failure CopyMediaType leaves no block or reference in mt, so freeing the structure alone
    // is enough.
    if (FAILED(CopyMediaType(mt, source))) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

namespace dshow {

const BITMAPINFOHEADER *bitmapHeaderOf(const AM_MEDIA_TYPE &mt)
{
    if (!mt.pbFormat)
        return nullptr;
    // The size checks stop a short block from being read past its end.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

BITMAPINFOHEADER *bitmapHeaderOf(AM_MEDIA_TYPE &mt)
{
    return const_cast<BITMAPINFOHEADER *>(bitmapHeaderOf(static_cast<const AM_MEDIA_TYPE &>(mt)));
}

AM_MEDIA_TYPE makeVideoType(const GUID &subtype, LONG width, LONG height, WORD bitCount,
                            REFERENCE_TIME frame_interval)
{
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.bFixedSizeSamples = TRUE;
    mt.formattype = FORMAT_VideoInfo;
    auto *vih = static_cast<VIDEOINFOHEADER *>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    // Out of memory: the type is returned with no format block (pbFormat null), which callers can
    // test for.
    if (!vih)
        return mt;
    std::memset(vih, 0, sizeof *vih);
    // Worked example: width 640 at 24 bits gives a stride of ((15360+31)/32)*4 = 1920. Height -480
    // (top-down) counts as 480 rows, so image = 921600.
    const DWORD image = dibStride(width, bitCount) * static_cast<DWORD>(height < 0 ? -height : height);
    vih->AvgTimePerFrame = frame_interval;
    if (frame_interval > 0)
        vih->dwBitRate = static_cast<DWORD>(static_cast<double>(image) * 8.0 * 1e7 / frame_interval);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    // The sign is kept, so a negative height still marks top-down rows, while the image size above
    // uses the row count.
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = bitCount;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = image;
    mt.lSampleSize = image;
    mt.cbFormat = sizeof(VIDEOINFOHEADER);
    mt.pbFormat = reinterpret_cast<BYTE *>(vih);
    return mt;
}

GUID rgbSubtypeFor(WORD bitCount)
{
    switch (bitCount) {
    case 1: return MEDIASUBTYPE_RGB1;
    case 4: return MEDIASUBTYPE_RGB4;
    case 8: return MEDIASUBTYPE_RGB8;
    // A count of 15 maps to RGB555 and 16 to RGB565. Any count not listed gives GUID_NULL.
    case 15: return MEDIASUBTYPE_RGB555;
    case 16: return MEDIASUBTYPE_RGB565;
    case 24: return MEDIASUBTYPE_RGB24;
    case 32: return MEDIASUBTYPE_RGB32;
    default: return GUID_NULL;
    }
}

} // namespace dshow
