// SPDX-License-Identifier: GPL-2.0-or-later
// Hex text to bytes and to GUIDs, as the capture set-up writes its media subtype.
#pragma once

#include "platform/dshow/Guids.h"

#include <cstdint>
#include <string>
#include <string_view>

// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f', 255 for anything else.
std::uint8_t HexDigitValue(char c);

// (length + 1) / 2 bytes, high digit first; an odd-length text is read as if it had a leading
// '0'. Conversion stops at the first pair holding a non-hex character; the rest stays zero.
std::string HexToBytes(std::string_view text);

// The first 16 bytes of HexToBytes(text) as the GUID's memory image: Data1, Data2 and Data3
// least significant byte first, then Data4. Shorter text leaves the missing bytes zero.
GUID HexToGUID(std::string_view text);
