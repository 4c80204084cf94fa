// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the backup container's writer and reader: entry headers and path rules.
#include "app/records/BackupFormat.h"

#include <QFile>

namespace backupformat {

// Always little-endian, whatever the host: 0x01020304 is stored as the bytes 04 03 02 01.
void putLe32(char *out, std::uint32_t v)
{
    out[0] = char(v & 0xff);
    out[1] = char((v >> 8) & 0xff);
    out[2] = char((v >> 16) & 0xff);
    out[3] = char((v >> 24) & 0xff);
}

// Inverse of putLe32: the first byte is the least significant.
std::uint32_t getLe32(const unsigned char *in)
{
    return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) |
           (std::uint32_t(in[3]) << 24);
}

QByteArray encodeHeader(const QByteArray &folder, const QByteArray &name, std::uint32_t size,
                        std::uint32_t compressedSize)
{
    QByteArray h;
    h.reserve(10 + folder.size() + name.size());
    // The lengths are single bytes, so callers must keep folder and name at 255 bytes or less; a
    // longer field would be stored with a wrong length.
    h.append(char(quint8(folder.size())));
    h.append(folder);
    h.append(char(quint8(name.size())));
    h.append(name);
    char sizes[8];
    putLe32(sizes, size);
    putLe32(sizes + 4, compressedSize);
    h.append(sizes, 8);
    return h;
}

namespace {

bool isDrive(const QByteArray &part)
{
    // A drive is an ASCII letter followed by a colon, such as "C:" or "c:foo".
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

} // namespace

bool splitFolder(const QByteArray &folder, std::vector<QByteArray> *parts, QString *why)
{
    parts->clear();
    if (folder.contains('\0')) {
        *why = QStringLiteral("a NUL byte in the folder");
        return false;
    }
    // A leading separator is rejected before splitting; separators anywhere else only divide
    // components.
    if (folder.startsWith('\\') || folder.startsWith('/')) {
        *why = QStringLiteral("an absolute folder");
        return false;
    }
    QByteArray part;
    auto flush = [&]() -> bool {
        // Empty and "." components are dropped, so "a\.\\b\" gives the components a and b.
        if (part.isEmpty() || part == ".") {
            part.clear();
            return true;
        }
        if (part == "..") {
            *why = QStringLiteral("a \"..\" folder");
            return false;
        }
        // Only the first kept component is tested for a drive, so "x\C:\" is accepted as two plain
        // components.
        if (parts->empty() && isDrive(part)) {
            *why = QStringLiteral("a drive in the folder");
            return false;
        }
        parts->push_back(part);
        part.clear();
        return true;
    };
    for (char c : folder) {
        if (c == '\\' || c == '/') {
            if (!flush())
                return false;
        } else {
            part.append(c);
        }
    }
    // A last component without a trailing separator still counts, so "pics" splits the same as
    // "pics\".
    return flush();
}

bool checkName(const QByteArray &name, QString *why)
{
    if (name.isEmpty()) {
        *why = QStringLiteral("an empty file name");
        return false;
    }
    if (name.contains('\0') || name.contains('/') || name.contains('\\')) {
        *why = QStringLiteral("a folder separator or NUL byte in the file name");
        return false;
    }
    if (name == "." || name == "..") {
        *why = QStringLiteral("the file name \"%1\"").arg(QString::fromLatin1(name));
        return false;
    }
    if (isDrive(name)) {
        *why = QStringLiteral("a drive in the file name");
        return false;
    }
    return true;
}

QString describe(const QByteArray &folder, const QByteArray &name)
{
    // NUL bytes are shown as a backslash and 0, so a message shows where they sit.
    QByteArray shown = folder;
    shown.replace('\0', "\\0");
    QByteArray n = name;
    n.replace('\0', "\\0");
    return QFile::decodeName(shown + n);
}

} // namespace backupformat
