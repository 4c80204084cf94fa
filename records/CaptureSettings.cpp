// SPDX-License-Identifier: GPL-2.0-or-later
// The capture settings a picture was taken with, carried in its JPEG file and compared between two pictures.
#include "records/CaptureSettings.h"

#include <QStringList>

namespace records {

bool CaptureSettings::automaticLight() const
{
    // The lambda counts a switch as on only when the camera reported it and its value passes the
    // test, so an absent control never counts as on.
    const auto on = [this](const char *name, bool (*isOn)(int)) {
        const auto it = values.find(name);
        return it != values.end() && isOn(it->second);
    };
    // V4L2's exposure menu: 1 is manual, every other choice lets the camera pick.
    return on(kExposureAuto, [](int v) { return v != 1; }) || on(kWhiteBalanceAuto, [](int v) { return v != 0; });
}

QString CaptureSettings::toText() const
{
    QStringList parts;
    parts << QStringLiteral("camera=") + QString::fromStdString(camera);
    parts << QStringLiteral("size=%1x%2").arg(width).arg(height);
    // The map yields names in sorted order, so equal settings always give the same line, e.g.
    // "camera=k;size=640x480;exposure=250;gain=4".
    for (const auto &[name, value] : values)
        parts << QStringLiteral("%1=%2").arg(QString::fromStdString(name)).arg(value);
    return parts.join(QLatin1Char(';'));
}

std::optional<CaptureSettings> CaptureSettings::fromText(const QString &text)
{
    CaptureSettings s;
    bool sized = false;
    // Empty parts, such as one after a trailing ';', are skipped, but any other malformed part
    // rejects the whole line.
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // This catches both a missing '=' (index -1) and an empty name (index 0).
        if (eq <= 0)
            return std::nullopt;
        const QString name = part.left(eq);
        const QString value = part.mid(eq + 1);
        if (name == QLatin1String("camera")) {
            s.camera = value.toStdString();
        } else if (name == QLatin1String("size")) {
            // "640x480" splits into two numbers; "640" or "640x480x3" gives another count and
            // fails.
            const QStringList wh = value.split(QLatin1Char('x'));
            bool okW = false, okH = false;
            if (wh.size() != 2)
                return std::nullopt;
            s.width = wh[0].toInt(&okW);
            s.height = wh[1].toInt(&okH);
            if (!okW || !okH)
                return std::nullopt;
            sized = true;
        } else {
            bool ok = false;
            const int v = value.toInt(&ok);
            if (!ok)
                return std::nullopt;
            // If a name repeats, its last value wins.
            s.values[name.toStdString()] = v;
        }
    }
    // Size is the one required part; a line without camera still parses, leaving camera empty.
    if (!sized)
        return std::nullopt;
    return s;
}

void setCaptureSettings(QImage &picture, const CaptureSettings &settings)
{
    picture.setText(QLatin1String(kCaptureSettingsKey), settings.toText());
}

std::optional<CaptureSettings> captureSettingsOf(const QImage &picture)
{
    const QString text = picture.text(QLatin1String(kCaptureSettingsKey));
    // A picture that never had settings gives an empty text, which means no settings rather than a
    // parse failure.
    if (text.isEmpty())
        return std::nullopt;
    return CaptureSettings::fromText(text);
}

QByteArray captureTextOfSegment(const QByteArray &segmentData)
{
    // The zero byte is part of the match, so data such as "VXCAPX" is not taken as ours.
    const QByteArray prefix = QByteArray(kCaptureSegmentPrefix) + '\0';
    if (!segmentData.startsWith(prefix))
        return {};
    return segmentData.mid(prefix.size());
}

QByteArray captureSegmentOf(const QByteArray &text)
{
    return QByteArray(kCaptureSegmentPrefix) + '\0' + text;
}

CompareWarning compareWarning(const std::optional<CaptureSettings> &a, const std::optional<CaptureSettings> &b)
{
    CompareWarning w;
    // If either side has no settings, the pair never counts as different.
    w.differentSettings = a && b && !(*a == *b);
    // Automatic light on one picture is enough to warn, even when the other carries no settings.
    w.automaticLight = (a && a->automaticLight()) || (b && b->automaticLight());
    return w;
}

} // namespace records
