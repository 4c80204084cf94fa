// SPDX-License-Identifier: GPL-2.0-or-later
// Watching for video input devices: a udev monitor when the daemon runs, else the device folders once a second.
#include "platform/dshow/DeviceWatch.h"

#include "platform/dshow/DShowLog.h"
#include "platform/dshow/V4l2Io.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <libudev.h>
#include <unistd.h>

namespace dshow {

std::shared_ptr<V4l2Io> currentV4l2Io(QString *sysfsRoot); // V4l2Io.cpp

namespace {

constexpr int kPoll_ms = 1000;

std::mutex g_watchesMutex; // guards g_watches
std::set<DeviceWatch *> g_watches;

void addNames(const std::string &folder, std::vector<std::string> &names)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *e = readdir(dir))
        if (std::strncmp(e->d_name, "video", 5) == 0)
            names.emplace_back(folder + '/' + e->d_name);
    closedir(dir);
}

} // namespace

struct DeviceWatch::Udev
{
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;

    ~Udev()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

DeviceWatch::DeviceWatch(QObject *parent) : QObject(parent)
{
    if (!startUdev()) {
        method_ = Method::Polling;
        QString root;
        currentV4l2Io(&root);
        last_ = snapshot(root);
        timer_ = new QTimer(this);
        timer_->setInterval(kPoll_ms);
        connect(timer_, &QTimer::timeout, this, [this] {
            if (pollOnce())
                Q_EMIT changed();
        });
        timer_->start();
    }
    std::lock_guard lock(g_watchesMutex);
    g_watches.insert(this);
}

DeviceWatch::~DeviceWatch()
{
    std::lock_guard lock(g_watchesMutex);
    g_watches.erase(this);
}

bool DeviceWatch::startUdev()
{
    // Only the system's cameras are announced by udev, and only while its daemon runs (without
    // it a monitor opens fine but never hears anything).
    QString root;
    currentV4l2Io(&root);
    if (root != QLatin1String("/sys") || access("/run/udev/control", F_OK) != 0)
        return false;
    auto u = std::make_unique<Udev>();
    u->context = udev_new();
    if (u->context)
        u->monitor = udev_monitor_new_from_netlink(u->context, "udev");
    if (!u->monitor || udev_monitor_filter_add_match_subsystem_devtype(u->monitor, "video4linux", nullptr) < 0
        || udev_monitor_enable_receiving(u->monitor) < 0) {
        qCWarning(lcDshow) << "no udev monitor; looking at the device folders once a second";
        return false;
    }
    udev_ = std::move(u);
    method_ = Method::Udev;
    notifier_ = new QSocketNotifier(udev_monitor_get_fd(udev_->monitor), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DeviceWatch::readUdev);
    return true;
}

void DeviceWatch::readUdev()
{
    bool any = false;
    // The socket does not block: this ends when the events queued so far are taken.
    while (udev_device *d = udev_monitor_receive_device(udev_->monitor)) {
        any = true;
        udev_device_unref(d);
    }
    if (any)
        Q_EMIT changed();
}

std::string DeviceWatch::snapshot(const QString &sysfsRoot)
{
    std::vector<std::string> names;
    addNames(sysfsRoot.toStdString() + "/class/video4linux", names);
    // A test's own sysfs folder stands for the whole machine.
    if (sysfsRoot == QLatin1String("/sys"))
        addNames("/dev", names);
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string &n : names)
        all += n + '\n';
    return all;
}

bool DeviceWatch::pollOnce()
{
    QString root;
    currentV4l2Io(&root);
    std::string now = snapshot(root);
    if (now == last_)
        return false;
    last_ = std::move(now);
    return true;
}

void DeviceWatch::notifyAll()
{
    std::lock_guard lock(g_watchesMutex);
    for (DeviceWatch *w : g_watches)
        QMetaObject::invokeMethod(w, [w] { Q_EMIT w->changed(); }, Qt::QueuedConnection);
}

} // namespace dshow
