// SPDX-License-Identifier: GPL-2.0-or-later
// How the program shows dates and times: "yyyy/mm/dd" and "hh:nn".
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace records {

// "2024/03/05"; "" for a null date.
QString DateText(const QDate &date);
// "09:41" (24-hour clock); "" for a null time.
QString TimeText(const QTime &time);
// The day as it appears in picture file names: "20240305".
QString FileDateText(const QDate &date);

} // namespace records
