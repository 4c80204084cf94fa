// SPDX-License-Identifier: GPL-2.0-or-later
// Finding the video input devices: V4L2 nodes under sysfs, and the virtual capture machine.
#include "platform/dshow/DeviceCatalog.h"

#include "platform/dshow/DShowLog.h"
#include "platform/dshow/V4l2Camera.h"
#include "platform/dshow/VirtualCamera.h"
#include "platform/dshow/VirtualCameraDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>

namespace dshow {

// Defined in V4l2Io.cpp; it gives the I/O in use and writes the sysfs root, either "/sys" or a
// test's own folder, into sysfsRoot.
std::shared_ptr<V4l2Io> currentV4l2Io(QString *sysfsRoot); // V4l2Io.cpp

namespace {

// The capture interface class GUID that device paths end with.
constexpr char kCaptureClassSuffix[] = "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// An unreadable file gives an empty string, and the trailing newline is trimmed, so "055f\n" reads
// as "055f".
QString readSysfs(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// "\\?\usb#vid_055f&pid_c211#<serial or bus path>#{...}\global", lower case, the way the
// other platform spells USB capture devices; nodes without USB identifiers get a root path.
std::string devicePathOf(const QString &classEntry, const QString &nodeName, std::string *serial = nullptr)
{
    // Resolves the node's device link to its real folder; if that fails the path is empty, the
    // loop is skipped and the root path is used.
    QString dir = QFileInfo(classEntry + QStringLiteral("/device")).canonicalFilePath();
    // Climbs at most four folders toward the root, looking for the first folder that has both
    // idVendor and idProduct.
    for (int up = 0; up < 4 && !dir.isEmpty(); ++up) {
        const QString vid = readSysfs(dir + QStringLiteral("/idVendor"));
        const QString pid = readSysfs(dir + QStringLiteral("/idProduct"));
        if (!vid.isEmpty() && !pid.isEmpty()) {
            QString instance = readSysfs(dir + QStringLiteral("/serial"));
            // The serial is passed on as read, even when empty; only the device path falls back to
            // the bus path.
            if (serial)
                *serial = instance.toStdString();
            if (instance.isEmpty())
                instance = QFileInfo(dir).fileName(); // bus path such as 1-1.2
            // '#' separates the fields of the path, so it cannot be left inside the instance.
            instance.replace(QLatin1Char('#'), QLatin1Char('&'));
            const QString path = QStringLiteral("\\\\?\\usb#vid_%1&pid_%2#%3").arg(vid, pid, instance);
            return path.toLower().toStdString() + kCaptureClassSuffix;
        }
        const QString parent = QFileInfo(dir).path();
        // The parent of "/" is "/", so the climb stops there.
        if (parent == dir)
            break;
        dir = parent;
    }
    // For example, "video0" with no USB folder found gives "\\?\root#video4linux#video0" followed
    // by the suffix.
    return QStringLiteral("\\\\?\\root#video4linux#%1").arg(nodeName).toLower().toStdString()
           + kCaptureClassSuffix;
}

int nodeNumber(const QString &name)
{
    bool ok = false;
    // "video12".mid(5) is "12", which gives 12; a name that does not parse, such as "videoX", gets
    // 1 << 30 and sorts last.
    const int n = name.mid(5).toInt(&ok); // "videoN"
    return ok ? n : 1 << 30;
}

} // namespace

std::vector<VideoDeviceEntry> v4l2Cameras()
{
    QString root;
    std::shared_ptr<V4l2Io> io = currentV4l2Io(&root);
    QDir classDir(root + QStringLiteral("/class/video4linux"));
    QStringList names = classDir.entryList({QStringLiteral("video*")}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    // The sort is by number, so video2 comes before video10, which a plain text sort would not do.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return nodeNumber(a) < nodeNumber(b); });

    std::vector<VideoDeviceEntry> list;
    for (const QString &name : names) {
        const std::string node = "/dev/" + name.toStdString();
        // The node is opened only to query its capabilities and is closed straight after.
        const int fd = io->open(node.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            qCWarning(lcDshow) << node.c_str() << "cannot be opened, not listed:" << std::strerror(errno);
            continue;
        }
        v4l2_capability cap;
        std::memset(&cap, 0, sizeof cap);
        const bool queried = io->ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
        // errno is saved before close, which could overwrite it.
        const int err = errno;
        io->close(fd);
        if (!queried) {
            qCWarning(lcDshow) << node.c_str() << "VIDIOC_QUERYCAP failed, not listed:" << std::strerror(err);
            continue;
        }
        // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone; capabilities
        // covers the whole device.
        const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        // Metadata and output nodes of the same camera are not capture devices.
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            continue;
        // card is a fixed array that need not be terminated, so strnlen bounds its length.
        QString friendly = QString::fromUtf8(reinterpret_cast<const char *>(cap.card),
                                             int(strnlen(reinterpret_cast<const char *>(cap.card), sizeof cap.card)));
        if (friendly.trimmed().isEmpty())
            friendly = readSysfs(classDir.filePath(name) + QStringLiteral("/name"));

        VideoDeviceEntry e;
        e.friendlyName = friendly.toStdString();
        e.devicePath = devicePathOf(classDir.filePath(name), name, &e.serialNumber);
        // io and node are captured by value, so the entry can open the camera long after this
        // listing has returned; probe reports its result through hr.
        e.open = [io, node](std::unique_ptr<CaptureDevice> &device) {
            HRESULT hr = S_OK;
            device = V4l2Camera::probe(io, node, hr);
            return hr;
        };
        list.push_back(std::move(e));
    }
    return list;
}

std::vector<VideoDeviceEntry> videoInputDevices()
{
    std::vector<VideoDeviceEntry> list = v4l2Cameras();
    // The virtual machine is listed only when it is both enabled and present at this moment.
    if (virtualcam::enabled() && virtualcam::present()) {
        VideoDeviceEntry e;
        e.friendlyName = virtualcam::kFriendlyName;
        e.devicePath = virtualcam::kDevicePath;
        e.serialNumber = "venulux-virtual";
        e.open = [](std::unique_ptr<CaptureDevice> &device) {
            // It is checked again at open time because it can be pulled out between listing and
            // binding.
            if (!virtualcam::present())
                return HRESULT_DEVICE_NOT_CONNECTED;
            device = std::make_unique<VirtualCameraDevice>();
            return S_OK;
        };
        list.push_back(std::move(e));
    }
    return list;
}

} // namespace dshow
