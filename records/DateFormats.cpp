// SPDX-License-Identifier: GPL-2.0-or-later
// How the program shows dates and times: "yyyy/mm/dd" and "hh:nn".
#include "records/DateFormats.h"

namespace records {

QString DateText(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

QString TimeText(const QTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm")) : QString();
}

QString FileDateText(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")) : QString();
}

} // namespace records
