// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's manifest "info.txt": 8-bit key=value lines beside the installer.
#include "setup/Manifest.h"

#include "setup/SetupLog.h"

#include <QFile>
#include <QFileInfo>

TManifest::Status TManifest::load(const QString &path)
{
    // Cleared first, so that a failed load leaves no lines from an earlier one.
    lines_.clear();
    const QFileInfo info(path);
    // A directory at the path counts as missing, not as unreadable.
    if (!info.exists() || info.isDir()) {
        qCDebug(lcSetup) << "no manifest at" << path;
        return Status::Missing;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSetup) << "manifest" << path << "cannot be opened:" << file.errorString();
        return Status::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    // readAll gives no failure result of its own, so the device's error is checked afterwards.
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcSetup) << "manifest" << path << "cannot be read:" << file.errorString();
        return Status::Unreadable;
    }

    qsizetype start = 0;
    // CR LF counts as a single break, but LF CR counts as two, adding an empty line. "a=1\r\nb=2"
    // gives "a=1" and "b=2".
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines_.append(bytes.mid(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A last line without a line end is kept; a trailing line end adds no empty line.
    if (start < bytes.size())
        lines_.append(bytes.mid(start));
    qCDebug(lcSetup) << "manifest" << path << "read," << lines_.size() << "lines";
    return Status::Loaded;
}

QByteArray TManifest::value(QByteArrayView key) const
{
    for (const QByteArray &line : lines_) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        // The key is compared over its whole length, so "Ver" does not match a line "Version=…",
        // and spaces around the key count: in "Key =x" the key is "Key ".
        if (QByteArrayView(line).first(eq).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}
