// SPDX-License-Identifier: GPL-2.0-or-later
// Frames stored as bottom-up DIBs come out as upright images of the same size.
#include "capture/CapturedBitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vcap::DibLayout;
using vcap::dibToImage;

// A 3 x 2 24-bit DIB: bottom row first, each row padded to 12 bytes.
std::vector<std::uint8_t> smallDib24()
{
    return {
        // bottom row: blue, green, red (stored B, G, R)
        255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
        // top row: white, black, grey
        255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0,
    };
}

TEST(DibToImage, Rgb24BottomUpBecomesUpright)
{
    const auto bits = smallDib24();
    const QImage img = dibToImage(DibLayout{3, 2, 24, 0}, bits.data(), bits.size());
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.format(), QImage::Format_RGB888);
    EXPECT_EQ(img.size(), QSize(3, 2));
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(2, 0), qRgb(128, 128, 128));
    EXPECT_EQ(img.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(2, 1), qRgb(255, 0, 0));
}

TEST(DibToImage, TopDownKeepsRowOrder)
{
    const auto bits = smallDib24();
    const QImage img = dibToImage(DibLayout{3, -2, 24, 0}, bits.data(), bits.size());
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(0, 1), qRgb(255, 255, 255));
}

TEST(DibToImage, OtherDepths)
{
    // One pixel per format, one row; the expected colour after conversion.
    static const struct {
        std::uint16_t bitCount;
        std::vector<std::uint8_t> bits;
        QImage::Format format;
        QRgb pixel;
    } cases[] = {
        {32, {10, 20, 30, 0}, QImage::Format_RGB32, qRgb(30, 20, 10)},
        {16, {0x00, 0xf8, 0, 0}, QImage::Format_RGB16, qRgb(255, 0, 0)},
        {15, {0x1f, 0x00, 0, 0}, QImage::Format_RGB555, qRgb(0, 0, 255)},
        {8, {255, 0, 0, 0}, QImage::Format_Indexed8, qRgb(255, 255, 255)},
    };
    for (const auto &c : cases) {
        const QImage img = dibToImage(DibLayout{1, 1, c.bitCount, 0}, c.bits.data(), c.bits.size());
        ASSERT_FALSE(img.isNull()) << c.bitCount;
        EXPECT_EQ(img.format(), c.format) << c.bitCount;
        EXPECT_EQ(img.pixel(0, 0), c.pixel) << c.bitCount;
    }
}

TEST(DibToImage, RefusesShortOrUnusableFrames)
{
    const auto bits = smallDib24();
    // One byte short of two padded rows: reading it would run past the buffer.
    EXPECT_TRUE(dibToImage(DibLayout{3, 2, 24, 0}, bits.data(), bits.size() - 1).isNull());
    EXPECT_TRUE(dibToImage(DibLayout{3, 2, 12, 0}, bits.data(), bits.size()).isNull());
    EXPECT_TRUE(dibToImage(DibLayout{0, 2, 24, 0}, bits.data(), bits.size()).isNull());
    EXPECT_TRUE(dibToImage(DibLayout{3, 0, 24, 0}, bits.data(), bits.size()).isNull());
    EXPECT_TRUE(dibToImage(DibLayout{3, 2, 24, 0}, nullptr, 0).isNull());
}

} // namespace
