// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows font names the windows ask for, mapped to the faces installed here.
#include "app/StationFonts.h"

#include <QFontDatabase>
#include <QStringList>

QString kaiFontName()
{
    return QStringLiteral("標楷體");
}

QString mingFontName()
{
    return QStringLiteral("新細明體");
}

namespace {

// The first installed family of the wanted list, else any face that writes Traditional Chinese.
QString installedFace(const QStringList &wanted, const QStringList &families)
{
    for (const QString &w : wanted)
        for (const QString &f : families)
            if (f.compare(w, Qt::CaseInsensitive) == 0)
                return f;
    const QStringList chinese = QFontDatabase::families(QFontDatabase::TraditionalChinese);
    if (!chinese.isEmpty())
        return chinese.first();
    return QString();
}

void substitute(const QString &windowsName, const QStringList &wanted, const QStringList &families)
{
    for (const QString &f : families)
        if (f.compare(windowsName, Qt::CaseInsensitive) == 0)
            return; // the real font is installed
    const QString face = installedFace(wanted, families);
    if (!face.isEmpty() && !QFont::substitutes(windowsName).contains(face))
        QFont::insertSubstitution(windowsName, face);
}

} // namespace

void installFontSubstitutions()
{
    const QStringList families = QFontDatabase::families();
    substitute(kaiFontName(), {QStringLiteral("AR PL UKai TW"), QStringLiteral("AR PL UKai CN"),
                               QStringLiteral("AR PL UMing TW")},
               families);
    substitute(mingFontName(), {QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL UMing CN"),
                                QStringLiteral("AR PL UKai TW")},
               families);
}

QFont pixelFont(const QString &family, int pixelHeight)
{
    QFont font(family);
    font.setPixelSize(pixelHeight);
    return font;
}
