// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows font names the windows ask for, mapped to the faces installed here.
#pragma once

#include <QFont>
#include <QString>

// The faces the layouts name: the Kai face for captions, the Ming face for the base window.
QString kaiFontName();   // "標楷體"
QString mingFontName();  // "新細明體"

// Maps the Windows names to the Debian faces (AR PL UKai TW, AR PL UMing TW), or to any installed
// CJK face when those are missing. A machine that has the Windows fonts keeps them. Idempotent.
void installFontSubstitutions();

// A font of the given family with its height in pixels.
QFont pixelFont(const QString &family, int pixelHeight);
