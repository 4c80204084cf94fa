// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers: small folder trees, their snapshots, and a second writer of backup entries.
#include "tests/records/files/FileTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

namespace filetree {

void put(const QString &path, const QByteArray &bytes)
{
    // mkpath creates every missing level of the parent folder. A failed open or a short write
    // stops the whole run through qFatal, so a test never goes on with a partial file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray zlibStream(const QByteArray &data, int level)
{
    // compressBound gives the largest output this input can need. compress2 then sets size to the
    // bytes it actually wrote, and the buffer is cut down to that.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size,
              reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()),
              level);
    out.resize(qsizetype(size));
    return out;
}

QByteArray rawEntry(const QByteArray &folder, const QByteArray &name, qint32 size,
                    const QByteArray &stream)
{
    QByteArray e;
    // Folder and name each carry a one-byte length, so each must stay under 256 bytes. The two
    // sizes follow as little-endian 32-bit values, for example 9 becomes 09 00 00 00.
    e.append(char(quint8(folder.size())));
    e.append(folder);
    e.append(char(quint8(name.size())));
    e.append(name);
    const quint32 sizes[2] = {quint32(size), quint32(stream.size())};
    for (quint32 v : sizes)
        for (int i = 0; i < 4; ++i)
            e.append(char((v >> (8 * i)) & 0xff));
    e.append(stream);
    return e;
}

QByteArray entry(const QByteArray &folder, const QByteArray &name, const QByteArray &data)
{
    // Empty data gets an empty stream, not a zlib stream of nothing, and its size field is 0.
    return rawEntry(folder, name, qint32(data.size()),
                    data.isEmpty() ? QByteArray() : zlibStream(data));
}

} // namespace filetree
