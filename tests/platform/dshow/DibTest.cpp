// SPDX-License-Identifier: GPL-2.0-or-later
// DIB bits to upright pictures, and media type copies.
#include "platform/dshow/DShow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

BITMAPINFOHEADER header(LONG width, LONG height, WORD bits)
{
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof h);
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = BI_RGB;
    return h;
}

} // namespace

TEST(Dib, RowsAreFlippedForBottomUpAndKeptForTopDown)
{
    // 2 x 2 at 24 bits: rows of 6 bytes padded to 8. Stored first: blue then red pixel.
    const BYTE bits[16] = {255, 0, 0, 0, 0, 255, 0xAA, 0xAA, //
                           0, 255, 0, 255, 255, 255, 0xAA, 0xAA};
    QImage up;
    ASSERT_TRUE(dshow::dibToRgb32(header(2, 2, 24), bits, sizeof bits, up));
    ASSERT_EQ(up.size(), QSize(2, 2));
    EXPECT_EQ(up.pixel(0, 1), qRgb(0, 0, 255)); // first stored row is the bottom one
    EXPECT_EQ(up.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(up.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(up.pixel(1, 0), qRgb(255, 255, 255));

    QImage down;
    ASSERT_TRUE(dshow::dibToRgb32(header(2, -2, 24), bits, sizeof bits, down));
    EXPECT_EQ(down.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(down.pixel(1, 1), qRgb(255, 255, 255));
}

TEST(Dib, UnusableInputGivesNullPicture)
{
    const BYTE bits[16] = {};
    static const struct
    {
        BITMAPINFOHEADER h;
        std::size_t size;
    } cases[] = {
        {header(2, 2, 24), 13},  // last row short
        {header(2, 2, 8), 16},   // palettised
        {header(0, 2, 24), 16},  // no width
        {header(2, 0, 24), 16},  // no height
        {header(2, 2, 24), 0},   // no bits
    };
    QImage target;
    for (const auto &c : cases)
        EXPECT_FALSE(dshow::dibToRgb32(c.h, bits, c.size, target)) << c.h.biWidth << "x" << c.h.biHeight;
    // The last row need not carry its padding.
    EXPECT_TRUE(dshow::dibToRgb32(header(2, 2, 24), bits, 14, target));
}

TEST(MediaType, CopiesAreDeepAndFreeingClearsTheBlock)
{
    AM_MEDIA_TYPE original = dshow::makeVideoType(MEDIASUBTYPE_RGB24, 640, 480, 24, 333333);
    AM_MEDIA_TYPE *copy = CreateMediaType(&original);
    ASSERT_TRUE(copy);
    ASSERT_NE(copy->pbFormat, original.pbFormat);
    dshow::bitmapHeaderOf(original)->biWidth = 1;
    EXPECT_EQ(dshow::bitmapHeaderOf(*copy)->biWidth, 640);
    EXPECT_EQ(copy->lSampleSize, 921600u);
    FreeMediaType(original);
    EXPECT_EQ(original.pbFormat, nullptr);
    EXPECT_EQ(original.cbFormat, 0u);
    DeleteMediaType(copy);

    AM_MEDIA_TYPE shortBlock = dshow::makeVideoType(MEDIASUBTYPE_RGB24, 4, 4, 24, 0);
    shortBlock.cbFormat = 10; // too short for its header
    EXPECT_EQ(dshow::bitmapHeaderOf(shortBlock), nullptr);
    FreeMediaType(shortBlock);
}
