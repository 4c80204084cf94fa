// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's manifest "info.txt": 8-bit key=value lines beside the installer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Lines end in CR LF, LF or CR. A line's key is the text before its first '=' and its value the
// rest of the line, spaces kept.
class TManifest
{
public:
    enum class Status { Loaded, Missing, Unreadable };

    Status load(const QString &path);

    // The value of the first line whose key equals key, letter case ignored; empty when no line
    // carries it.
    QByteArray value(QByteArrayView key) const;

private:
    QList<QByteArray> lines_;
};
