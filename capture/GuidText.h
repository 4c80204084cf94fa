// SPDX-License-Identifier: GPL-2.0-or-later
// Hex text to bytes and to GUIDs, as the capture set-up writes its media subtype.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f', 255 for anything else.
std::uint8_t HexDigitValue(char c);

// (length + 1) / 2 bytes, high digit first; an odd-length text is read as if it had a leading
// '0'. Conversion stops at the first pair holding a non-hex character; the rest stays zero.
std::string HexToBytes(std::string_view text);
