// SPDX-License-Identifier: GPL-2.0-or-later
// Basic value types and result codes of the filter-graph layer, with the widths and values callers expect.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t; // 32 bits as the callers expect, unlike Linux's long
using LONGLONG = std::int64_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using REFERENCE_TIME = std::int64_t; // 100-ns units
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using OLECHAR = char16_t; // UTF-16 like the callers' wide strings: pass u"FriendlyName"
using LPOLESTR = OLECHAR *;
using LPCOLESTR = const OLECHAR *;
using LPCWSTR = const OLECHAR *;
using LPWSTR = OLECHAR *;

#ifndef TRUE
// TRUE and FALSE are defined only when no other header has defined them, which avoids redefinition
// clashes.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Success is any non-negative value, so S_FALSE (1) and VFW_S_DUPLICATE_NAME also succeed. Callers
// that need a yes/no answer must compare against S_OK.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Reinterprets the 32-bit pattern as signed. Codes with the top bit set, such as E_FAIL's, become
// negative, so FAILED holds for them.
constexpr HRESULT hresultOf(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
// S_FALSE is a successful "no", as used by IsDiscontinuity and GetMediaType in the sample grabber.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresultOf(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = hresultOf(0x80004002u);
inline constexpr HRESULT E_POINTER = hresultOf(0x80004003u);
inline constexpr HRESULT E_ABORT = hresultOf(0x80004004u);
inline constexpr HRESULT E_FAIL = hresultOf(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = hresultOf(0x8000FFFFu);
inline constexpr HRESULT E_INVALIDARG = hresultOf(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = hresultOf(0x8007000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresultOf(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresultOf(0x80040154u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresultOf(0x80020005u);
// HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED): the capture device is gone.
inline constexpr HRESULT HRESULT_DEVICE_NOT_CONNECTED = hresultOf(0x8007048Fu);

inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = hresultOf(0x80040200u);
inline constexpr HRESULT VFW_E_INVALIDSUBTYPE = hresultOf(0x80040201u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = hresultOf(0x80040204u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = hresultOf(0x80040207u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = hresultOf(0x80040208u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = hresultOf(0x80040209u);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = hresultOf(0x8004020Bu);
inline constexpr HRESULT VFW_E_NOT_FOUND = hresultOf(0x80040216u);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = hresultOf(0x80040217u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = hresultOf(0x80040218u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = hresultOf(0x80040224u);
inline constexpr HRESULT VFW_E_WRONG_STATE = hresultOf(0x80040227u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = hresultOf(0x8004022Au);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = hresultOf(0x8004025Fu);
// The top bit is clear, so this is a success code despite its VFW prefix.
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = hresultOf(0x0004022Du);

// Class context flags of CoCreateInstance; every class here is in-process.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
// Both in-process flags combined, giving the value 0x3.
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// Edges are 32-bit LONG values.
struct RECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
