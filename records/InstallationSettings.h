// SPDX-License-Identifier: GPL-2.0-or-later
// Values of the installation's settings file, venulux.conf in the program folder.
#pragma once

#include <QByteArray>
#include <QString>

namespace records {

// The value of key in the [Database] section of <programFolder>/venulux.conf:
//   [Database]
//   DataFolder=/srv/venulux/data
// Section and key names ignore letter case; lines starting with ';' or '#' are comments; the
// value is trimmed and loses one pair of surrounding double quotes. Returns an empty string when
// the file, the section or the key is missing.
QString databaseSetting(const QString &programFolder, const QString &key);

// The same rules on the content of a settings file already read.
QString databaseValue(const QByteArray &content, const QString &key);

// The same rules for a key of any section: installationValue(content, "Capture", "Cameras").
QString installationValue(const QByteArray &content, const QString &section, const QString &key);
// installationValue of <programFolder>/venulux.conf; empty when it is missing.
QString installationSetting(const QString &programFolder, const QString &section, const QString &key);

} // namespace records
