// SPDX-License-Identifier: GPL-2.0-or-later
// The current user's shell folders, and desktop launchers for programs.
#pragma once

#include <QString>

// The user's folders, looked up once when the object is made and never changed afterwards. They
// come from the XDG user folders; those Linux has no folder for (Favorites, NetHood, Recent,
// SendTo) stay empty. Paths are kept as the lookup gives them, without a trailing slash added.
// The program makes one instance at its start, before any window, and hands it to the window.
class TWindowsInfo
{
public:
    TWindowsInfo();

    QString Desktop;
    QString Favorites;
    QString Fonts;
    QString NetHood;
    QString Personal;
    QString Programs;
    QString Recent;
    QString SendTo;
    QString StartMenu;
    QString Startup;
    QString Templates;
};

// Writes a freedesktop launcher file at LinkFile that starts Target with Arguments (a command line
// that follows the target as written), named after the file's name and with Description as its
// comment, and Icon (a picture file) when one is given; no working folder is set. The file is
// made executable and replaces an existing one in a single step. A launcher that cannot be
// written leaves no trace; the answer is false.
bool CreateShellLink(const QString &Target, const QString &LinkFile, const QString &Description,
                     const QString &Arguments, const QString &Icon = QString());
