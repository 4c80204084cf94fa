// SPDX-License-Identifier: GPL-2.0-or-later
// Program entry of the station.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    QLabel label(QStringLiteral("Venulux"));
    label.resize(1024, 768);
    label.show();
    return app.exec();
}
