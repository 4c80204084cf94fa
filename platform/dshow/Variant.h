// SPDX-License-Identifier: GPL-2.0-or-later
// Counted wide strings and the variant that property bags read into.
#pragma once

#include "platform/dshow/Types.h"

#include <string>

using BSTR = OLECHAR *;
using VARTYPE = std::uint16_t;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;

// A string value: a length-prefixed, null-terminated UTF-16 block (free with SysFreeString).
BSTR SysAllocString(const OLECHAR *text);
BSTR SysAllocStringLen(const OLECHAR *text, UINT length);
void SysFreeString(BSTR s);
UINT SysStringLen(BSTR s);

struct VARIANT
{
    VARTYPE vt;
    union {
        LONG lVal;
        BSTR bstrVal;
    };
};

void VariantInit(VARIANT *v);
// Frees what the variant holds and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT *v);

namespace dshow {
// UTF-8 text of a string value or of a wide C string (empty for null).
std::string toUtf8(const OLECHAR *s);
// A wide string copy of UTF-8 text, for calls that take LPCOLESTR.
std::u16string fromUtf8(const std::string &s);
} // namespace dshow
