// SPDX-License-Identifier: GPL-2.0-or-later
// Values of the installation's settings file, venulux.conf in the program folder.
#include "records/InstallationSettings.h"

#include "records/TableFiles.h"

#include <QFile>

namespace records {

QString databaseSetting(const QString &programFolder, const QString &key)
{
    QFile file(programFolder + QLatin1String(kSettingsFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return databaseValue(file.readAll(), key);
}

QString databaseValue(const QByteArray &content, const QString &key)
{
    return installationValue(content, QStringLiteral("Database"), key);
}

QString installationSetting(const QString &programFolder, const QString &section, const QString &key)
{
    QFile file(programFolder + QLatin1String(kSettingsFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return installationValue(file.readAll(), section, key);
}

QString installationValue(const QByteArray &content, const QString &section, const QString &key)
{
    // Read by hand, like the table password: a general ini reader turns a value with a comma
    // into a list and a backslash into an escape, and connection keywords hold both.
    bool inDatabase = false;
    for (const QByteArray &raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inDatabase = line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inDatabase || eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace records
