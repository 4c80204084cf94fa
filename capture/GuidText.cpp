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
    // 255 is the value HexToBytes tests for to stop.
    return 255;
}

std::string HexToBytes(std::string_view text)
{
    std::string padded;
    // An odd-length text gets a leading zero: "abc" becomes "0abc", giving bytes 0x0a and 0xbc.
    if (text.size() % 2 != 0)
        padded.push_back('0');
    padded.append(text);

    std::string bytes(padded.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t hi = HexDigitValue(padded[2 * i]);
        const std::uint8_t lo = HexDigitValue(padded[2 * i + 1]);
        // Bytes after the bad pair keep their initial zero: "12zz34" gives 0x12, 0, 0.
        if (hi == 255 || lo == 255)
            break;
        bytes[i] = static_cast<char>((hi << 4) | lo);
    }
    return bytes;
}

GUID HexToGUID(std::string_view text)
{
    std::string bytes = HexToBytes(text);
    // Pads short output with zeros and drops anything beyond 16 bytes.
    bytes.resize(16, '\0');
    const auto b = [&bytes](int i) { return static_cast<std::uint8_t>(bytes[i]); };

    GUID g{};
    // Least significant byte first: bytes 01 02 03 04 give Data1 0x04030201.
    g.Data1 = std::uint32_t(b(0)) | std::uint32_t(b(1)) << 8 | std::uint32_t(b(2)) << 16
              | std::uint32_t(b(3)) << 24;
    g.Data2 = static_cast<std::uint16_t>(b(4) | b(5) << 8);
    g.Data3 = static_cast<std::uint16_t>(b(6) | b(7) << 8);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = b(8 + i);
    return g;
}
