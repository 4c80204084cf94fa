// SPDX-License-Identifier: GPL-2.0-or-later
// Test entry: offscreen widgets, a private HOME, scripted dialogs.
#include "platform/ui/UiService.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    // Nothing a test does may touch the real user's files or need a display.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/venulux-test-XXXXXX"));
    if (!home.isValid())
        return 1;
    const QByteArray h = home.path().toLocal8Bit();
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VENULUX_VIRTUAL_CAMERA", "1", 1);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    ui::TestScript::enable();
    return RUN_ALL_TESTS();
}
