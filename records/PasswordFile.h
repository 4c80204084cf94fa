// SPDX-License-Identifier: GPL-2.0-or-later
// Password files: the one rule for the table password and the record server's password.
#pragma once

#include <QByteArray>
#include <QString>

namespace records {

// The group of a machine's station users that may read a password file beside its owner.
inline constexpr const char *kStationGroup = "venulux";

// The password: the first line of path, without its line end. Throws FileError when the file is
// missing or unreadable, not a regular file, holds no password on its first line, or is open to
// anyone but its owner and the group kStationGroup: mode 600 (or 400), or 640 with that group.
// The message names the file and what to do, never its content.
QByteArray readPasswordFile(const QString &path);

} // namespace records
