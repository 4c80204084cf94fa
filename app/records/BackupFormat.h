// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the backup container's writer and reader: entry headers and path rules.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace backupformat {

constexpr int kMaxField = 255;
constexpr std::int64_t kMaxFileSize = 0x7fffffff; // sizes are signed 32-bit
constexpr int kZlibLevel = -1;                    // Z_DEFAULT_COMPRESSION
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

// Header of one entry up to and including both sizes.
QByteArray encodeHeader(const QByteArray &folder, const QByteArray &name, std::uint32_t size,
                        std::uint32_t compressedSize);

void putLe32(char *out, std::uint32_t v);
std::uint32_t getLe32(const unsigned char *in);

// Splits a stored relative folder into the folder components to create below the target.
// Returns false (with why set) when the folder is absolute, holds a drive, a ".." component or
// a NUL byte.
bool splitFolder(const QByteArray &folder, std::vector<QByteArray> *parts, QString *why);

// A stored file name must be a plain name: not empty, no NUL, slash or backslash, no drive,
// not "." or "..".
bool checkName(const QByteArray &name, QString *why);

// Text of a stored folder and name for messages.
QString describe(const QByteArray &folder, const QByteArray &name);

} // namespace backupformat
