// SPDX-License-Identifier: GPL-2.0-or-later
// The capture settings a picture was taken with, carried in its JPEG file and compared between two pictures.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace records {

// What the camera was set to when a picture was frozen. Values are those the camera reported;
// a control the camera does not have is absent.
struct CaptureSettings
{
    std::string camera;                 // the device key: "vid_055f&pid_c211[&serial]"
    int width = 0;
    int height = 0;
    std::map<std::string, int> values;  // by name: "exposure_auto", "exposure", "gain", ...

    // Names of the automatic switches and of the values they govern, in the file's spelling.
    static constexpr const char *kExposureAuto = "exposure_auto"; // V4L2 menu: 1 is manual
    static constexpr const char *kWhiteBalanceAuto = "white_balance_auto";
    static constexpr const char *kFocusAuto = "focus_auto";
    static constexpr const char *kGainAuto = "gain_auto";

    bool operator==(const CaptureSettings &) const = default;

    // Automatic exposure or white balance was on: the picture's light and colour were the
    // camera's choice, not fixed.
    bool automaticLight() const;

    // One line, "camera=...;size=640x480;exposure=250;...", read back by fromText.
    QString toText() const;
    // nullopt for a text that is not such a line.
    static std::optional<CaptureSettings> fromText(const QString &text);
};

// The key under which a picture (QImage::text) carries its settings from the freeze to its
// file and from its file to the screens; copies of the picture keep it.
inline constexpr const char *kCaptureSettingsKey = "VenuluxCapture";

void setCaptureSettings(QImage &picture, const CaptureSettings &settings);
std::optional<CaptureSettings> captureSettingsOf(const QImage &picture);

// In the file: an APP9 segment after the JFIF header, its data "VXCAP" and a zero byte, then
// the settings line in UTF-8. Readers that do not know it skip it, as they skip every APPn.
inline constexpr int kCaptureSegmentApp = 9;
inline constexpr char kCaptureSegmentPrefix[] = "VXCAP"; // followed by a zero byte in the file

// The settings line of the segment's data, or an empty array when the data is not ours.
QByteArray captureTextOfSegment(const QByteArray &segmentData);
QByteArray captureSegmentOf(const QByteArray &text);

// Why two pictures do not compare as they are: different settings, or automatic light on
// either. Empty strings mean nothing to warn about.
struct CompareWarning
{
    bool differentSettings = false; // both carry settings, and they differ
    bool automaticLight = false;    // either was taken with automatic exposure or white balance
};
CompareWarning compareWarning(const std::optional<CaptureSettings> &a, const std::optional<CaptureSettings> &b);

} // namespace records
