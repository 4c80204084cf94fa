// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the picture window tests: test pictures and driving a window that runs modally.
#pragma once

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <functional>

namespace screenstest {

// A 24-bit picture whose neighbouring pixels all differ and that holds no pure red.
QImage testPicture(int width, int height);

// The same picture with every colour byte complemented.
QImage negativeOf(const QImage &picture);

// JPEG file bytes of a test picture, as the station writes them.
QByteArray jpegBytesOf(const QImage &picture);

// Pixels of a widget as drawn on screen.
QImage renderOf(QWidget *widget);

// Calls act with the modal window of type T as soon as one is open, then closes it if act left
// it open, so a test never hangs on a modal loop. Call it before the code that opens the window.
template <class T>
void whenModal(std::function<void(T &)> act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!window)
            return;
        poll->stop();
        poll->deleteLater();
        act(*window);
        if (window->isVisible())
            window->close();
    });
    poll->start();
}

} // namespace screenstest
