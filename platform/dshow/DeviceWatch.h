// SPDX-License-Identifier: GPL-2.0-or-later
// Tells when video input devices come or go: udev events, or a look at the device folders once a second.
#pragma once

#include <QObject>

#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace dshow {

// Lives on the GUI thread. Through udev when its daemon runs and the cameras are the system's;
// otherwise it compares the names under /dev (video*) and <sysfs>/class/video4linux once a
// second. Nothing happens, and next to nothing is spent, while nothing changes.
class DeviceWatch final : public QObject
{
    Q_OBJECT
public:
    enum class Method { Udev, Polling };

    explicit DeviceWatch(QObject *parent = nullptr);
    ~DeviceWatch() override;

    Method method() const { return method_; }

    // One look at the folders; true when their names differ from the last look. The polling
    // method's timer runs this.
    bool pollOnce();
    // The names pollOnce compares (the folders' video* entries).
    static std::string snapshot(const QString &sysfsRoot);

    // Every watch of the process hears of a change at once (the virtual capture machine uses
    // this when it is plugged in or pulled out). Any thread.
    static void notifyAll();

Q_SIGNALS:
    void changed();

private:
    bool startUdev();
    void readUdev();

    struct Udev;
    std::unique_ptr<Udev> udev_;
    QSocketNotifier *notifier_ = nullptr; // child
    QTimer *timer_ = nullptr;             // child
    Method method_ = Method::Polling;
    std::string last_;
};

} // namespace dshow
