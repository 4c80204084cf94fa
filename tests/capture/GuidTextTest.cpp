// SPDX-License-Identifier: GPL-2.0-or-later
// Hex text to bytes and GUIDs, and the capture component's error texts.
#include "capture/GuidText.h"
#include "capture/VCapStrings.h"

#include <gtest/gtest.h>

namespace {

TEST(HexText, DigitValues)
{
    // Any non-hex character, including space and NUL, gives 255 rather than an error.
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('G'), 255);
    EXPECT_EQ(HexDigitValue(' '), 255);
    EXPECT_EQ(HexDigitValue('\0'), 255);
}

TEST(HexText, ToBytes)
{
    // Odd text is read with a leading zero, so "ABC" becomes 0A BC. The output length is always
    // half the digits, rounded up. Bytes from the first bad pair onward stay zero, so "1x2233"
    // gives three zero bytes.
    static const struct {
        const char *text;
        std::string bytes;
    } cases[] = {
        {"", std::string()},
        {"ABC", std::string("\x0a\xbc", 2)},           // odd length: leading zero
        {"12G4", std::string("\x12\x00", 2)},          // stops at the bad pair
        {"00ff7F", std::string("\x00\xff\x7f", 3)},
        {"1x2233", std::string("\x00\x00\x00", 3)},    // first pair bad: all zero
        {"a", std::string("\x0a", 1)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexToBytes(c.text), c.bytes) << c.text;
}

TEST(HexText, ToGuidReadsTheMemoryImage)
{
    // The 32 digits are the GUID's bytes in memory order, in either letter case. Empty text gives
    // GUID_NULL, and extra digits are ignored.
    static const struct {
        const char *text;
        GUID guid;
    } cases[] = {
        {"7DEB36E44F52CE119F530020AF0BA770", MEDIASUBTYPE_RGB24},
        {"7deb36e44f52ce119f530020af0ba770", MEDIASUBTYPE_RGB24},
        {"0100000000001000800000AA00389B71", MEDIASUBTYPE_PCM},
        {"", GUID_NULL},
        // Text past 32 digits is ignored.
        {"7DEB36E44F52CE119F530020AF0BA770FFFF", MEDIASUBTYPE_RGB24},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexToGUID(c.text), c.guid) << c.text;
}

TEST(CaptureErrorText, CodeIsUpperHexWithoutLeadingZeros)
{
    // %x becomes the code in upper hex without zero padding. A negative code shows as its 32-bit
    // pattern, and a format without %x comes back unchanged.
    static const struct {
        const char *format;
        std::int32_t code;
        const char *text;
    } cases[] = {
        {"Error %x: Cannot run preview graph!", 0, "Error 0: Cannot run preview graph!"},
        {"Error %x: Cannot run preview graph!", 0x1f, "Error 1F: Cannot run preview graph!"},
        {"%x: can't set preview frame rate!", static_cast<std::int32_t>(0x80004005),
         "80004005: can't set preview frame rate!"},
        {"Can't add SmartTee", 42, "Can't add SmartTee"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vcap::formatCaptureError(c.format, c.code), QString::fromLatin1(c.text));
}

} // namespace
