// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of saving pictures as JPEG files and decoding them back.
#include "records/JpegFiles.h"
#include "records/CaptureSettings.h"
#include "tests/records/files/FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Red and green gradients across and down, a fixed blue, and a red ellipse in the middle give the
// encoder both smooth areas and sharp edges. At 640 wide, the last column gets red 639*255/640 =
// 254.
QImage testPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    QPainter p(&img);
    p.setBrush(Qt::red);
    p.drawEllipse(QPoint(w / 2, h / 2), w / 5, h / 5);
    return img;
}

// Fields taken from a JPEG header. A value left at 0 or false means readHeader did not find it.
struct Header {
    bool jfif = false;
    int sofMarker = 0; // 0xC0 baseline, 0xC2 progressive, ...
    int components = 0;
    int width = 0, height = 0;
};

// Walks the marker segments up to the start of the scan.
Header readHeader(const QByteArray &jpeg)
{
    // Returns an empty Header unless the data starts with SOI (FF D8). Each segment is FF, a
    // marker byte, then a big-endian 16-bit length that counts itself but not the two marker
    // bytes, hence i += 2 + len. The loop also stops at the first byte that is not FF.
    Header h;
    const auto *b = reinterpret_cast<const uchar *>(jpeg.constData());
    if (jpeg.size() < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return h;
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && b[i] == 0xFF) {
        const int marker = b[i + 1];
        const int len = (b[i + 2] << 8) | b[i + 3];
        if (marker == 0xE0 && jpeg.mid(i + 4, 5) == QByteArray("JFIF\0", 5))
            h.jfif = true;
        // Covers the SOF range C0 to CF except C4, C8 and CC, which are not frame headers. After
        // the length come precision, height, width and the component count, which is why the
        // offsets run from 5 to 9.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            h.sofMarker = marker;
            h.height = (b[i + 5] << 8) | b[i + 6];
            h.width = (b[i + 7] << 8) | b[i + 8];
            h.components = b[i + 9];
        }
        // SOS starts the entropy-coded data, where FF bytes no longer begin segments, so the walk
        // stops here.
        if (marker == 0xDA)
            break;
        i += 2 + len;
    }
    return h;
}

} // namespace

TEST(JpegFiles, SavedPictureIsBaselineJfifThatDecodesBack)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data/pics/17/20240102_1.jpg");
    const QImage picture = testPicture(640, 480);
    records::SaveAsJpeg(picture, path);

    // The file is read back through a snapshot keyed by relative path. Finding it there also shows
    // that SaveAsJpeg created the missing folders pics/17.
    const Header h = readHeader(filetree::snapshot(dir.path())[QStringLiteral(
        "data/pics/17/20240102_1.jpg")]);
    EXPECT_TRUE(h.jfif);
    // C0 is a baseline frame, and 3 components means a colour picture.
    EXPECT_EQ(h.sofMarker, 0xC0);
    EXPECT_EQ(h.components, 3);
    EXPECT_EQ(h.width, 640);
    EXPECT_EQ(h.height, 480);

    const QImage back = records::JpegToBitmap(path);
    ASSERT_EQ(back.size(), QSize(640, 480));
    EXPECT_EQ(back.format(), QImage::Format_RGB888);
    // Quality 85 keeps a smooth picture within a few levels per channel.
    long long diff = 0;
    // Samples every seventh pixel both ways: ceil(480/7) = 69 rows and ceil(640/7) = 92 columns,
    // times 3 channels, gives the divisor. The mean absolute difference per channel must stay
    // below 4 levels.
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 7) {
            const QRgb a = picture.pixel(x, y), b = back.pixel(x, y);
            diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                    std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LT(double(diff) / (69 * 92 * 3), 4.0);
}

TEST(JpegFiles, GreyAndAlphaPicturesAreSavedAsThreeComponents)
{
    QTemporaryDir dir;
    for (QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_ARGB32,
                                  QImage::Format_Indexed8}) {
        // Each format gets its own file, named by the enum's integer value, and each must still
        // come out with three components.
        const QString path = dir.path() + QStringLiteral("/%1.jpg").arg(int(format));
        records::SaveAsJpeg(testPicture(33, 17).convertToFormat(format), path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(readHeader(f.readAll()).components, 3) << int(format);
        EXPECT_EQ(records::JpegToBitmap(path).size(), QSize(33, 17));
    }
}

TEST(JpegFiles, EmptyPictureWritesNothingAndMakesNoFolder)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/pics/7/20240102_1.jpg");
    // An empty image must create nothing at all, not even the folders of its path.
    records::SaveAsJpeg(QImage(), path);
    EXPECT_TRUE(filetree::snapshot(dir.path()).empty());
}

TEST(JpegFiles, SavingAgainReplacesTheFileAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/20240102_1.jpg");
    records::SaveAsJpeg(testPicture(64, 48), path);
    // The second, smaller save must replace the first. A snapshot holding a single file shows that
    // no temporary file was left beside it.
    records::SaveAsJpeg(testPicture(32, 24), path);
    EXPECT_EQ(records::JpegToBitmap(path).size(), QSize(32, 24));
    EXPECT_EQ(filetree::snapshot(dir.path()).size(), 1u);
}

TEST(JpegFiles, WriteFailureRaisesAndKeepsNothingHalfWritten)
{
    QTemporaryDir dir;
    // A plain file named pics blocks creating the folder pics/7, so the save must throw FileError
    // and leave only that blocking file.
    filetree::put(dir.path() + QStringLiteral("/pics"), "a file where a folder should be");
    EXPECT_THROW(records::SaveAsJpeg(testPicture(16, 16), dir.path() + QStringLiteral("/pics/7/x.jpg")),
                 records::FileError);
    EXPECT_EQ(filetree::snapshot(dir.path()).size(), 1u);
}

// Damaged pictures are reported, never shown half grey, and never end the program.
TEST(JpegFiles, DamagedPicturesRaise)
{
    // Encodes in memory. The offset of FF DA (SOS) is where the cuts and patches below are made.
    const QByteArray good = records::EncodeJpeg(testPicture(160, 120));
    const qsizetype scan = good.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(scan, 0);
    QByteArray markerInScan = good;
    // Writes FF D3, a restart marker, two hundred bytes into the scan, where the decoder does not
    // expect one.
    markerInScan.replace(scan + 200, 2, QByteArray("\xFF\xD3", 2));
    // A small file whose frame header asks for 65500 x 65500 pixels (12.9 GB decoded), and one
    // just over the 64-megapixel limit.
    const qsizetype frame = good.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(frame, 0);
    // huge keeps only the header and 20 bytes past the scan start, with height and width both set
    // to FF DC, which is 65500. It can only be refused from the header. In overLimit, 0x1F40 =
    // 8000 and 0x1F41 = 8001 give 64,008,000 pixels.
    QByteArray huge = good.left(scan + 20);
    huge.replace(frame + 5, 4, QByteArray("\xFF\xDC\xFF\xDC", 4));
    QByteArray overLimit = good;
    overLimit.replace(frame + 5, 4, QByteArray("\x1F\x40\x1F\x41", 4)); // 8000 x 8001

    const struct {
        const char *name;
        QByteArray bytes;
        // A word the error message must also contain for cases refused before decoding. When it is
        // null, only the path is checked.
        const char *why = nullptr; // refused before decoding, for this reason
    } cases[] = {
        {"text", QByteArray("this is not a picture\n")},
        {"empty", QByteArray()},
        {"header only", good.left(scan)},
        {"cut in half", good.left(good.size() / 2)},
        {"no end marker", good.left(good.size() - 2)},
        {"marker inside the scan", markerInScan},
        {"header asks for 12.9 GB", huge, "megapixels"},
        {"over 64 megapixels", overLimit, "megapixels"},
    };
    QTemporaryDir dir;
    // Each case is written to a file named after it. Decoding must throw, not return, and the
    // error must name the file's path.
    for (const auto &c : cases) {
        const QString path = dir.path() + QLatin1Char('/') + QLatin1String(c.name);
        filetree::put(path, c.bytes);
        try {
            records::JpegToBitmap(path);
            ADD_FAILURE() << c.name << " decoded without error";
        } catch (const records::FileError &e) {
            EXPECT_TRUE(e.message().contains(path)) << e.what();
            if (c.why) {
                EXPECT_TRUE(e.message().contains(QLatin1String(c.why))) << e.what();
            }
        }
    }
    // A missing file raises FileError instead of returning an empty image.
    EXPECT_THROW(records::JpegToBitmap(dir.path() + QStringLiteral("/missing.jpg")), records::FileError);
    // The decoder is still usable afterwards.
    EXPECT_EQ(records::JpegToBitmap(good).size(), QSize(160, 120));
}

// The settings a picture was taken with travel in its file as an APP9 segment; a picture without
// them has none, and an APP9 segment of another program is not taken for ours.
TEST(JpegFiles, CaptureSettingsTravelInTheFile)
{
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(QColor(200, 60, 40));
    records::CaptureSettings settings;
    settings.camera = "vid_055f&pid_c211";
    settings.width = 64;
    settings.height = 48;
    settings.values = {{"exposure_auto", 1}, {"exposure", 250}, {"white_balance_auto", 0}, {"white_balance", 5000}};
    QImage withSettings = picture.copy();
    // The settings ride on the image, EncodeJpeg writes them into the file, and JpegToBitmap reads
    // them back. The check compares the whole value through std::optional equality.
    records::setCaptureSettings(withSettings, settings);

    const QByteArray bytes = records::EncodeJpeg(withSettings);
    const QImage back = records::JpegToBitmap(bytes);
    ASSERT_EQ(records::captureSettingsOf(back), std::optional(settings));
    EXPECT_FALSE(settings.automaticLight());
    // The segment follows the JFIF header; the pixels are those of a file without it.
    EXPECT_EQ(bytes.mid(20, 2), QByteArray("\xFF\xE9", 2));
    const QByteArray plain = records::EncodeJpeg(picture);
    EXPECT_FALSE(plain.contains(QByteArray("VXCAP\0", 6)));
    EXPECT_FALSE(records::captureSettingsOf(records::JpegToBitmap(plain)));
    // The pixels decoded from the file with settings equal those decoded from the file without, so
    // the segment leaves the image data alone.
    EXPECT_EQ(records::JpegToBitmap(plain), back.convertToFormat(QImage::Format_RGB888));

    QByteArray foreign = plain;
    // A foreign APP9 goes in at the same offset. Its length of 8 covers the two length bytes plus
    // the six bytes of text, and captureSettingsOf must find nothing in it.
    foreign.insert(20, QByteArray("\xFF\xE9\x00\x08OTHER!", 10));
    EXPECT_FALSE(records::captureSettingsOf(records::JpegToBitmap(foreign)));
}

TEST(CaptureSettings, TextRoundTripAndRefusals)
{
    records::CaptureSettings s;
    s.camera = "vid_046d&pid_0825&A1B2";
    s.width = 1280;
    s.height = 720;
    s.values = {{"exposure_auto", 3}, {"gain", 0}};
    // toText followed by fromText must give back an equal value. Here exposure_auto 3 makes
    // automaticLight true, while above exposure_auto 1 made it false.
    EXPECT_EQ(records::CaptureSettings::fromText(s.toText()), std::optional(s));
    EXPECT_TRUE(s.automaticLight());
    // Refused inputs: empty text, no size, a size without a height, a value that is not a number,
    // and an item without '='.
    for (const char *bad : {"", "camera=x", "size=640", "size=640x480;gain=high", "noequals;size=1x1"})
        EXPECT_FALSE(records::CaptureSettings::fromText(QString::fromLatin1(bad))) << bad;
}
