// SPDX-License-Identifier: GPL-2.0-or-later
// The two table files' layout, their creation, and the table password setting.
#include "app/records/TableFiles.h"

#include "app/records/SqlCipherDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef VENULUX_DEFAULT_TABLE_PASSWORD
#error "VENULUX_DEFAULT_TABLE_PASSWORD is set by the build (CMake cache variable)"
#endif

namespace records {

namespace {

// Widths are checked by the table as well, so that no way of writing can store a longer text.
const char *const kCustSchema =
    "CREATE TABLE cust ("
    " C_No VARCHAR(20) CHECK (length(C_No) <= 20),"
    " C_Id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " C_Name VARCHAR(30) CHECK (length(C_Name) <= 30),"
    " C_Addr VARCHAR(60) CHECK (length(C_Addr) <= 60),"
    " C_Tel VARCHAR(30) CHECK (length(C_Tel) <= 30));"
    "CREATE INDEX index_cust_no ON cust (C_No, C_Name)";

const char *const kVxSchema =
    "CREATE TABLE vx ("
    " M_custid INTEGER,"
    " M_Date DATE,"
    " M_Pics SMALLINT,"
    " M_memo MEMO TEXT);"
    "CREATE INDEX index_vx ON vx (M_custid)";

QString unquote(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

QByteArray defaultTablePassword()
{
    return QByteArrayLiteral(VENULUX_DEFAULT_TABLE_PASSWORD);
}

QByteArray tablePassword(const QString &programFolder)
{
    // Read by hand: a general ini reader would turn a password with a comma into a list.
    QFile file(programFolder + QLatin1String(kSettingsFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return defaultTablePassword();
    bool inDatabase = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inDatabase = line.mid(1, line.size() - 2).trimmed().compare(
                             QLatin1String("Database"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inDatabase || eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(QLatin1String("TablePassword"), Qt::CaseInsensitive) != 0)
            continue;
        const QString value = unquote(line.mid(eq + 1));
        // A blank key would leave the tables unencrypted.
        return value.isEmpty() ? defaultTablePassword() : value.toUtf8();
    }
    return defaultTablePassword();
}

CreatedTables createEmptyTables(const QString &dataFolder, const QByteArray &password)
{
    if (password.isEmpty())
        throw DbError(QStringLiteral("The table password is empty"));
    QString folder = dataFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!QDir().mkpath(folder))
        throw DbError(QStringLiteral("The data folder %1 cannot be created").arg(folder));

    CreatedTables made;
    const QString custPath = folder + QLatin1String(kCustFile);
    const QString vxPath = folder + QLatin1String(kVxFile);
    if (!QFileInfo::exists(custPath)) {
        SqlCipherDb::createFile(custPath, password, QLatin1String(kCustSchema));
        made.cust = true;
    }
    if (!QFileInfo::exists(vxPath)) {
        SqlCipherDb::createFile(vxPath, password, QLatin1String(kVxSchema));
        made.vx = true;
    }
    // Files that were there already must be usable with this password.
    SqlCipherDb check;
    check.open(folder, password);
    check.close();
    return made;
}

} // namespace records
