// SPDX-License-Identifier: GPL-2.0-or-later
// Hex text to bytes and to GUIDs.
#include "capture/GuidText.h"

std::uint8_t HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return 255;
}

std::string HexToBytes(std::string_view text)
{
    std::string padded;
    if (text.size() % 2 != 0)
        padded.push_back('0');
    padded.append(text);

    std::string bytes(padded.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t hi = HexDigitValue(padded[2 * i]);
        const std::uint8_t lo = HexDigitValue(padded[2 * i + 1]);
        if (hi == 255 || lo == 255)
            break;
        bytes[i] = static_cast<char>((hi << 4) | lo);
    }
    return bytes;
}
