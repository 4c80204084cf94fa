// SPDX-License-Identifier: GPL-2.0-or-later
// JPEG decoding and encoding in memory; damaged data is an error, never a grey remainder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jpeg {

enum class Order { Rgb, Bgr };          // byte order of the three components of a pixel
enum class Rows { TopDown, BottomUp };  // BottomUp: the first row in memory is the picture's last

// One JPEG picture held in memory, decoded in two steps so that the caller can allocate the
// pixels once it knows the size. libjpeg's warnings that mean damaged or cut-short data
// (premature end of data, a marker met too early, a bad Huffman code, ...) fail the decode like
// its errors; nothing here ever ends the process.
// Not thread-safe; one decoder per picture.
class Decoder
{
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Reads the header of data (borrowed until the decoder is destroyed). False, with error()
    // set, when it is not a JPEG, is damaged, or has more than maxPixels pixels (nothing is
    // allocated for such a header).
    bool readHeader(const unsigned char *data, std::size_t size, std::uint64_t maxPixels);
    int width() const;
    int height() const;
    // After readHeader: decodes every row into bits, three bytes per pixel in order, rows
    // bytesPerLine apart. False, with error() set, when the data is damaged or cut short; the
    // rows not reached are left as they were.
    bool readPixels(unsigned char *bits, std::size_t bytesPerLine, Order order, Rows rows);
    const std::string &error() const { return error_; }

    // Before readHeader: keep the data of APPn segments (n 0..15) so that appSegments can
    // give it afterwards.
    void keepAppSegments(int n);
    // After readHeader: the data of each kept APPn segment, in file order.
    std::vector<std::string> appSegments(int n) const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
};

// An application segment written after the JFIF header: APPn, n 0..15 (not 0 or 14, which
// libjpeg writes itself), with at most 65533 bytes of data.
struct AppSegment
{
    int n = 0;
    std::string data;
};

// Encodes width x height pixels of 24-bit RGB (rows bytesPerLine apart, top-down) as baseline
// JFIF with three components at IJG quality (1..100) into out, with the given segments after
// the JFIF header. False, with error set, when libjpeg refuses.
bool encodeRgb(const unsigned char *bits, std::size_t bytesPerLine, int width, int height, int quality,
               std::vector<unsigned char> &out, std::string &error,
               const std::vector<AppSegment> &segments = {});

// The data ends with the end-of-image marker (FF D9); zero bytes after it, which some cameras
// leave in the rest of a buffer, are allowed.
bool endsWithEndMarker(const unsigned char *data, std::size_t size);

} // namespace jpeg
