// SPDX-License-Identifier: GPL-2.0-or-later
// Media types with their video and audio format blocks, and the helpers that allocate, copy and free them.
#pragma once

#include "platform/dshow/Unknown.h"

struct BITMAPINFOHEADER
{
    DWORD biSize; // 40
    LONG biWidth;
    LONG biHeight; // positive: rows stored bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression; // BI_RGB
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;

struct VIDEOINFOHEADER
{
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame; // 100-ns units
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2
{
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame; // same place as in VIDEOINFOHEADER
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    DWORD dwControlFlags;
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

#pragma pack(push, 1)
struct WAVEFORMATEX
{
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// One media type. pbFormat (cbFormat bytes) is allocated with CoTaskMemAlloc; pUnk is
// normally null. FreeMediaType frees both; DeleteMediaType also frees the structure that
// the layer handed out (GetFormat, GetStreamCaps).
struct AM_MEDIA_TYPE
{
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown *pUnk;
    ULONG cbFormat;
    BYTE *pbFormat;
};

// Task memory: what the layer hands out in out-parameters and the caller frees.
void *CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void *p);

// Frees the format block and the object reference, and zeroes them; the structure stays.
void FreeMediaType(AM_MEDIA_TYPE &mt);
// FreeMediaType, then frees the structure itself (one from CreateMediaType, GetFormat or GetStreamCaps).
void DeleteMediaType(AM_MEDIA_TYPE *pmt);
// Deep copy into target (whose old content is not freed). E_OUTOFMEMORY when the block cannot be allocated.
HRESULT CopyMediaType(AM_MEDIA_TYPE *target, const AM_MEDIA_TYPE *source);
// A task-memory copy of source; null when out of memory.
AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *source);

namespace dshow {

// Bytes in one row of a bottom-up or top-down DIB (rows are padded to 4 bytes).
inline DWORD dibStride(LONG width, WORD bitCount)
{
    const LONG w = width < 0 ? -width : width;
    return static_cast<DWORD>(((w * bitCount + 31) / 32) * 4);
}

// The bitmap header of a VideoInfo or VideoInfo2 format block; null for other format types
// or a block too short for its header.
const BITMAPINFOHEADER *bitmapHeaderOf(const AM_MEDIA_TYPE &mt);
BITMAPINFOHEADER *bitmapHeaderOf(AM_MEDIA_TYPE &mt);

// An uncompressed video type (MEDIATYPE_Video, FORMAT_VideoInfo) for a bottom-up RGB frame.
// The caller frees it with FreeMediaType. frame_interval is in 100-ns units (0: unknown).
AM_MEDIA_TYPE makeVideoType(const GUID &subtype, LONG width, LONG height, WORD bitCount,
                            REFERENCE_TIME frame_interval);

// The RGB subtype for a bit count (24 -> MEDIASUBTYPE_RGB24, 32 -> RGB32 ...); GUID_NULL otherwise.
GUID rgbSubtypeFor(WORD bitCount);

} // namespace dshow
