// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the backup container's writer and reader: entry headers and path rules.
#include "records/BackupFormat.h"
#include "records/TableFiles.h"

#include <QFile>

namespace records {

namespace backupformat {

void putLe32(char *out, std::uint32_t v)
{
    // Little endian: 0x12345678 is written as 78 56 34 12.
    out[0] = char(v & 0xff);
    out[1] = char((v >> 8) & 0xff);
    out[2] = char((v >> 16) & 0xff);
    out[3] = char((v >> 24) & 0xff);
}

std::uint32_t getLe32(const unsigned char *in)
{
    return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) |
           (std::uint32_t(in[3]) << 24);
}

QByteArray encodeHeader(const QByteArray &folder, const QByteArray &name, std::uint32_t size,
                        std::uint32_t compressedSize)
{
    // The 10 reserved bytes are the two length bytes and the two 4-byte sizes.
    QByteArray h;
    h.reserve(10 + folder.size() + name.size());
    // quint8 keeps only the low 8 bits of each length, so folder and name must each be at most 255
    // bytes.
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
    // Any part of two or more bytes that starts with an ASCII letter and a colon counts, for
    // example "C:" or "c:x".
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
    if (folder.startsWith('\\') || folder.startsWith('/')) {
        *why = QStringLiteral("an absolute folder");
        return false;
    }
    QByteArray part;
    // Empty and "." parts are dropped, so "pics\\17\\" and "pics//./17" both give {"pics", "17"}.
    // A ".." part fails the whole folder.
    auto flush = [&]() -> bool {
        if (part.isEmpty() || part == ".") {
            part.clear();
            return true;
        }
        if (part == "..") {
            *why = QStringLiteral("a \"..\" folder");
            return false;
        }
        // A drive is refused only as the first kept part.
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
    // Flushes a last part that has no trailing separator.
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

bool restorableName(const QByteArray &name, QString *why)
{
    // Adds to checkName the rules a restore applies: a length limit and no control characters.
    if (!checkName(name, why))
        return false;
    if (name.size() > kMaxField) {
        *why = QStringLiteral("a name longer than 255 bytes");
        return false;
    }
    if (hasControl(name)) {
        *why = QStringLiteral("a control character in the name");
        return false;
    }
    return true;
}

bool isTableCompanion(const QByteArray &relPath)
{
    for (const char *table : {kCustFile, kVxFile}) {
        for (const char *suffix : {"-journal", "-wal", "-shm"}) {
            // Matches the whole relative path, so a journal-like name inside a subfolder is not a
            // companion.
            if (relPath == QByteArray(table) + suffix)
                return true;
        }
    }
    return false;
}

QString describe(const QByteArray &folder, const QByteArray &name)
{
    return escaped(folder + name);
}

namespace {

bool isControl(char16_t u)
{
    // Covers the C0 controls, DEL and the C1 range 0x80 to 0x9f.
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
}

} // namespace

bool hasControl(const QByteArray &bytes)
{
    for (char c : bytes) {
        // Catches single-byte controls, including bytes that the decoding below might replace.
        if (quint8(c) < 0x20 || quint8(c) == 0x7f)
            return true;
    }
    // C1 controls are two bytes in UTF-8; a terminal acts on them all the same.
    for (QChar c : QFile::decodeName(bytes)) {
        if (isControl(c.unicode()))
            return true;
    }
    return false;
}

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A tab becomes "\\x09" and U+0085 becomes "\\x85", so the output holds no control
        // character.
        if (isControl(u))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString escaped(const QByteArray &bytes)
{
    return escaped(QFile::decodeName(bytes));
}

namespace {

bool isAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "<prefix><6 letters or digits>"
bool hasRandomTail(const QByteArray &name, qsizetype at)
{
    // The tail must be exactly six characters long, and each must be an ASCII letter or digit.
    if (name.size() - at != 6)
        return false;
    for (qsizetype i = at; i < name.size(); ++i) {
        if (!isAlnum(name[i]))
            return false;
    }
    return true;
}

} // namespace

bool isStagingFolderName(const QByteArray &name)
{
    // ".restore-" is 9 bytes, so ".restore-a1B2c3" matches and ".restore-a1B2c" does not.
    return name.startsWith(".restore-") && hasRandomTail(name, 9);
}

bool isOwnTemporaryName(const QByteArray &name)
{
    if (name == kRestoreJournal || isStagingFolderName(name))
        return true;
    // ".<name>.<base-36 number>.tmp", as shell::StagedFile makes them.
    if (name.startsWith('.') && name.endsWith(".tmp") && name.size() > 7) {
        // For ".cust.db.1z.tmp", middle is ".cust.db.1z", dot falls before "1z", and the
        // 2-character tail of digits and lowercase letters matches.
        const QByteArray middle = name.left(name.size() - 4);
        const qsizetype dot = middle.lastIndexOf('.');
        // dot > 1 needs at least one character between the leading dot and the number, and the
        // number must be 1 to 7 characters long.
        if (dot > 1 && middle.size() - dot - 1 >= 1 && middle.size() - dot - 1 <= 7) {
            bool digits = true;
            for (qsizetype i = dot + 1; i < middle.size(); ++i)
                digits = digits && ((middle[i] >= '0' && middle[i] <= '9') ||
                                    (middle[i] >= 'a' && middle[i] <= 'z'));
            if (digits)
                return true;
        }
    }
    // "<table>.new-XXXXXX", as a table file is created.
    const qsizetype at = name.lastIndexOf(".new-");
    // at > 0 needs a table name before ".new-", so "cust.db.new-a1B2c3" matches and ".new-a1B2c3"
    // does not.
    return at > 0 && hasRandomTail(name, at + 5);
}

} // namespace backupformat

} // namespace records
