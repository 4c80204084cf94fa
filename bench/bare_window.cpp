// SPDX-License-Identifier: GPL-2.0-or-later
// The reference for the station's start: a bare Qt Widgets window of the station's design size.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
