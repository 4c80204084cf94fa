// SPDX-License-Identifier: GPL-2.0-or-later
// Program entry of the station.
#include "app/StationStartup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    const auto station = StartStation();
    return app.exec();
}
