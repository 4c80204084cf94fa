// SPDX-License-Identifier: GPL-2.0-or-later
// Counted wide strings and variants.
#include "platform/dshow/Variant.h"

#include <QString>

#include <cstdlib>
#include <cstring>

// Layout: a 32-bit byte length, then the characters and a terminating zero; BSTR points at
// the characters.
BSTR SysAllocStringLen(const OLECHAR *text, UINT length)
{
    // Room for the 32-bit length prefix, length characters and a terminating zero. For example,
    // length 5 with two-byte characters takes 4 + 6 * 2 = 16 bytes.
    auto *block = static_cast<BYTE *>(std::malloc(sizeof(std::uint32_t) + (length + 1) * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    // The prefix holds a byte count, not a character count, so SysStringLen divides it back by
    // sizeof(OLECHAR).
    const std::uint32_t bytes = length * sizeof(OLECHAR);
    std::memcpy(block, &bytes, sizeof bytes);
    auto *chars = reinterpret_cast<OLECHAR *>(block + sizeof(std::uint32_t));
    // Null text still gives a string of the requested length, filled with zeros.
    if (text)
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    else
        std::memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR *text)
{
    if (!text)
        return nullptr;
    // Counts up to the first zero, so text with embedded zeros must go through SysAllocStringLen.
    UINT length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR s)
{
    // Steps back over the prefix to the block malloc returned; the string must come from
    // SysAllocStringLen.
    if (s)
        std::free(reinterpret_cast<BYTE *>(s) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR s)
{
    if (!s)
        return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<BYTE *>(s) - sizeof(std::uint32_t), sizeof bytes);
    return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT *v)
{
    if (!v)
        return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT *v)
{
    if (!v)
        return E_INVALIDARG;
    // Only a VT_BSTR owns memory; every other type is just zeroed.
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
    return S_OK;
}

namespace dshow {

std::string toUtf8(const OLECHAR *s)
{
    if (!s)
        return {};
    return QString::fromUtf16(s).toStdString();
}

std::u16string fromUtf8(const std::string &s)
{
    return QString::fromStdString(s).toStdU16String();
}

} // namespace dshow
