// SPDX-License-Identifier: GPL-2.0-or-later
// The workstation's capture set-up: find the Tavo capture machine and apply the fixed configuration.
#include "app/CaptureSetup.h"

#include "app/AppLog.h"
#include "texts/uTavo_const.h"
#include "capture/GraphConfig.h"
#include "capture/GuidText.h"
#include "capture/VCap.h"
#include "capture/VCapDevices.h"
#include "platform/dshow/DShow.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"
#include "records/InstallationSettings.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <linux/videodev2.h>

#include <algorithm>
#include <map>
#include <optional>

// Set by findCaptureMachineIn and useCamera and read by captureConfig as the device to open, so it
// must be set before each config is built.
std::string CaptureMachineName;

namespace {
// The workstation's set-up for the device named CaptureMachineName.
TGraphConfig captureConfig();
} // namespace

namespace capturesetup {

bool isCaptureMachinePath(const std::string &devicePath)
{
    // Plain substring tests, case-sensitive: only lowercase "vid_" and "pid_" forms match.
    const bool vendor = devicePath.find("vid_055f") != std::string::npos;
    return vendor
           && (devicePath.find("pid_c211") != std::string::npos
               || devicePath.find("pid_c212") != std::string::npos);
}

// Returns true for the preferred camera when present, else for the first accepted one. The name
// global is overwritten by every device read, and when none is accepted it keeps the last name
// read while false is returned.
bool findCaptureMachineIn(ICreateDevEnum *devEnum, const std::string &preferredPath)
{
    if (devEnum == nullptr)
        return false;
    dshow::ComPtr<IEnumMoniker> monikers;
    // Anything but S_OK fails, including S_FALSE, which COM returns for an empty category.
    if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK
        || !monikers)
        return false;

    const AcceptedCameras accepted = acceptedCameras();
    std::optional<std::string> first;
    dshow::ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK && moniker) {
        dshow::ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) || !bag)
            continue;
        const std::string path = vcap::readBagString(bag.get(), u"DevicePath");
        CaptureMachineName = vcap::readBagString(bag.get(), u"FriendlyName");
        if (!isAcceptedPath(path, accepted))
            continue;
        // The first one ends the search unless the operator chose another that is here too.
        if (preferredPath.empty() || path == preferredPath)
            return true;
        if (!first)
            first = CaptureMachineName;
    }
    // The preferred camera is absent: falls back to the first accepted one.
    if (first)
        CaptureMachineName = *first;
    return first.has_value();
}

// Lowercases and splits on commas, semicolons and white space. "any" accepts every camera;
// "1234:ABCD" becomes "vid_1234&pid_abcd". Other words are logged and skipped, and an empty
// setting accepts only the fixed machine.
AcceptedCameras parseCameras(const QString &setting)
{
    AcceptedCameras accepted;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    static const QRegularExpression pair(QStringLiteral("^([0-9a-f]{4}):([0-9a-f]{4})$"));
    for (const QString &word : setting.toLower().split(separators, Qt::SkipEmptyParts)) {
        if (word == QLatin1String("any")) {
            accepted.any = true;
            continue;
        }
        const QRegularExpressionMatch m = pair.match(word);
        if (!m.hasMatch()) {
            qCWarning(lcApp) << "venulux.conf [Capture] Cameras: not a vid:pid pair nor \"any\":" << word;
            continue;
        }
        accepted.products.push_back(QStringLiteral("vid_%1&pid_%2").arg(m.captured(1), m.captured(2)).toStdString());
    }
    return accepted;
}

AcceptedCameras acceptedCameras()
{
    return parseCameras(records::installationSetting(shell::moduleFolder(), QStringLiteral("Capture"),
                                                     QStringLiteral("Cameras")));
}

// The fixed machine is always accepted. Any other device needs a product taken from its path that
// equals a listed entry as a whole string, unless "any" is set.
bool isAcceptedPath(const std::string &devicePath, const AcceptedCameras &accepted)
{
    if (isCaptureMachinePath(devicePath))
        return true;
    const std::string product = vcap::productOfPath(devicePath);
    if (product.empty())
        return false;
    return accepted.any || std::find(accepted.products.begin(), accepted.products.end(), product) != accepted.products.end();
}

// Refreshes the device lists first. Devices without a moniker or property bag are skipped.
std::vector<CameraEntry> attachedCameras()
{
    RefreshDeviceLists();
    const AcceptedCameras accepted = acceptedCameras();
    std::vector<CameraEntry> cameras;
    for (const TCapDeviceInfo &d : VideoDevices()) {
        dshow::ComPtr<IPropertyBag> bag;
        if (!d.Moniker || FAILED(d.Moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) || !bag)
            continue;
        std::string path = vcap::readBagString(bag.get(), u"DevicePath");
        if (isAcceptedPath(path, accepted))
            cameras.push_back({d.DisplayName, std::move(path)});
    }
    return cameras;
}

std::string chosenCameraPath()
{
    // Empty when no camera was ever chosen, which findCaptureMachineIn reads as "no preference".
    return registry::readString(QStringLiteral("software\\tavo\\vx\\Camera"), QStringLiteral("Camera"))
        .value_or(QString())
        .toStdString();
}

// Both the path and the name must match a camera attached now. Only then is the choice stored, the
// name set (before captureConfig reads it), the configuration applied and the remembered values
// put back.
bool useCamera(TVideoCapture *component, const CameraEntry &camera)
{
    if (!component)
        return false;
    bool attached = false;
    for (const CameraEntry &c : attachedCameras())
        attached = attached || (c.devicePath == camera.devicePath && c.displayName == camera.displayName);
    if (!attached)
        return false;
    registry::writeString(QStringLiteral("software\\tavo\\vx\\Camera"), QStringLiteral("Camera"),
                          QString::fromStdString(camera.devicePath));
    CaptureMachineName = camera.displayName;
    TGraphConfig config = captureConfig();
    component->ApplyConfig(&config);
    camerasettings::applyRemembered(component);
    qCDebug(lcApp) << "camera chosen:" << camera.devicePath.c_str();
    return true;
}

} // namespace capturesetup

bool FindCaptureMachine()
{
    dshow::ComPtr<ICreateDevEnum> devEnum;
    if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                         IID_ICreateDevEnum, devEnum.putVoid())
        != S_OK)
        return false;
    // The stored choice is the preferred camera; without it the first accepted device is used.
    return capturesetup::findCaptureMachineIn(devEnum.get(), capturesetup::chosenCameraPath());
}

// Returns true only when the machine is found and the configuration applied.
bool ConfigureCapture(TVideoCapture *component)
{
    if (!FindCaptureMachine()) {
        ui::messageBox(ui::Kind::Error, QStringLiteral("Error"), DisplayText(sNoCaptureMachine),
                       ui::Buttons::Ok, component);
        // Plugged in later, it is set up then: no restart of the station.
        if (component) {
            const capturesetup::AcceptedCameras accepted = capturesetup::acceptedCameras();
            // The acceptance list is read now and captured by value, so later edits of the setting
            // do not affect this wait. false is still returned.
            component->AwaitDevice(captureConfig(), [accepted](const std::string &path) {
                return capturesetup::isAcceptedPath(path, accepted);
            });
        }
        return false;
    }
    if (component == nullptr)
        return false;

    TGraphConfig config = captureConfig();
    component->ApplyConfig(&config);
    // The camera keeps what it was given only while it stays plugged in.
    camerasettings::applyRemembered(component);
    return true;
}

namespace {

TGraphConfig captureConfig()
{
    // Preview and 24-bit bitmaps at 640×480, no capture stream. The device is whatever
    // CaptureMachineName holds at this call.
    TVideoFormatInfo format = vcap::zeroVideoFormat();
    format.SubType = HexToGUID("7DEB36E44F52CE119F530020AF0BA770");   // RGB24
    format.Width = 640;
    format.Height = 480;
    format.BitCount = 24;
    // Not compared when selecting, and never applied: the stream keeps its mode's own rate.
    format.FrameRate = 10.0;

    TGraphConfig config;
    config.WantPreview = true;
    config.WantCapture = false;
    config.WantBitmaps = true;
    config.BitmapPixelFormat = pf24bit;
    config.VideoDevice = CaptureMachineName;
    config.VideoFormat = format;
    return config;
}

} // namespace

namespace camerasettings {
namespace {

QString valueName(std::uint32_t id)
{
    // Same eight-digit lowercase hex as the dialog's object names, one registry value per control
    // id.
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0'));
}

} // namespace

// Example: device key "a\b" becomes subkey "a_b" under the camera store.
QString storeKey(const std::string &deviceKey)
{
    // A backslash would open a subkey.
    QString key = QString::fromStdString(deviceKey);
    key.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("software\\tavo\\vx\\Camera\\") + key;
}

bool remember(TVideoCapture *component, std::uint32_t id, std::int32_t value)
{
    // Without a device key nothing is written and false is returned.
    if (!component || component->DeviceKey().empty())
        return false;
    return registry::writeInteger(storeKey(component->DeviceKey()), valueName(id), value);
}

void forget(TVideoCapture *component)
{
    if (component && !component->DeviceKey().empty())
        registry::deleteKey(storeKey(component->DeviceKey()));
}

// Returns how many remembered values were refused. 0 when nothing is remembered; when the controls
// cannot be read, every remembered name counts as refused.
int applyRemembered(TVideoCapture *component)
{
    if (!component || component->DeviceKey().empty())
        return 0;
    const QString key = storeKey(component->DeviceKey());
    const QStringList names = registry::valueNames(key);
    if (names.isEmpty())
        return 0;
    std::vector<dshow::CameraControl> controls;
    if (FAILED(component->GetControls(controls)))
        return int(names.size());

    // Switches (automatic on/off, menus) before the values they govern.
    std::stable_sort(controls.begin(), controls.end(), [](const auto &a, const auto &b) {
        // Non-integers rank 0 and integers 1; the stable sort keeps the camera's order within each
        // rank.
        auto rank = [](const dshow::CameraControl &c) { return c.type == dshow::CameraControl::Type::Integer ? 1 : 0; };
        return rank(a) < rank(b);
    });
    int refused = 0;
    for (const dshow::CameraControl &c : controls) {
        // Controls with no remembered value are left as the camera has them.
        if (c.type == dshow::CameraControl::Type::Button || c.readOnly)
            continue;
        const std::optional<qint64> value = registry::readInteger(key, valueName(c.id));
        if (!value)
            continue;
        const HRESULT hr = component->SetControl(c.id, std::int32_t(*value));
        if (FAILED(hr)) {
            ++refused;
            qCWarning(lcApp) << component->DeviceKey().c_str() << c.name.c_str() << *value
                                        << "refused:" << Qt::hex << std::uint32_t(hr);
        }
    }
    return refused;
}

namespace {

// The light settings a picture records and a lock keeps, by their names in the picture file.
// Switches come first, so that the values they govern are taken when set in this order.
struct LightControl
{
    std::uint32_t id;
    const char *name;
    const char *governedBy; // the automatic switch, or null
};
// The order is the order of setting: lockForClient and applyForClient walk it, so each automatic
// switch is set before the value it governs.
const LightControl kLightControls[] = {
    {V4L2_CID_EXPOSURE_AUTO, records::CaptureSettings::kExposureAuto, nullptr},
    {V4L2_CID_AUTO_WHITE_BALANCE, records::CaptureSettings::kWhiteBalanceAuto, nullptr},
    {V4L2_CID_FOCUS_AUTO, records::CaptureSettings::kFocusAuto, nullptr},
    {V4L2_CID_AUTOGAIN, records::CaptureSettings::kGainAuto, nullptr},
    {V4L2_CID_EXPOSURE_ABSOLUTE, "exposure", records::CaptureSettings::kExposureAuto},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, "white_balance", records::CaptureSettings::kWhiteBalanceAuto},
    {V4L2_CID_FOCUS_ABSOLUTE, "focus", records::CaptureSettings::kFocusAuto},
    {V4L2_CID_GAIN, "gain", records::CaptureSettings::kGainAuto},
    {V4L2_CID_BRIGHTNESS, "brightness", nullptr},
    {V4L2_CID_CONTRAST, "contrast", nullptr},
    {V4L2_CID_SATURATION, "saturation", nullptr},
};

// The value that switches an automatic control off: V4L2's exposure menu has 1 for manual.
std::int32_t manualValueOf(std::uint32_t id)
{
    return id == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0;
}

// One subkey per device and client, backslashes replaced as in storeKey. The component must not be
// null.
QString lockKey(TVideoCapture *component, int clientId)
{
    QString device = QString::fromStdString(component->DeviceKey());
    device.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("software\\tavo\\vx\\CameraLock\\%1\\%2").arg(device).arg(clientId);
}

// The light controls the camera has, with their current values, in kLightControls' order.
std::vector<std::pair<const LightControl *, dshow::CameraControl>> lightControlsOf(TVideoCapture *component)
{
    // The table drives the outer loop, so the result follows the table's order whatever order the
    // camera lists. Buttons are left out, and a failed read yields an empty list.
    std::vector<std::pair<const LightControl *, dshow::CameraControl>> found;
    std::vector<dshow::CameraControl> controls;
    if (!component || FAILED(component->GetControls(controls)))
        return found;
    for (const LightControl &l : kLightControls)
        for (const dshow::CameraControl &c : controls)
            if (c.id == l.id && c.type != dshow::CameraControl::Type::Button)
                found.emplace_back(&l, c);
    return found;
}

// Back to the station's settings after a client's lock: the camera's defaults where nothing is
// remembered, then the remembered values.
void restoreStationSettings(TVideoCapture *component)
{
    // Only controls with no remembered value get the default here; applyRemembered then sets the
    // remembered ones. The component must not be null.
    const QString remembered = storeKey(component->DeviceKey());
    for (const auto &[light, control] : lightControlsOf(component))
        if (!control.readOnly && !registry::readInteger(remembered, valueName(control.id)))
            component->SetControl(control.id, control.defaultValue);
    applyRemembered(component);
}

} // namespace

// Values are keyed by the table's names; reads that fail are left out. Without a camera only the
// size is filled.
records::CaptureSettings current(TVideoCapture *component, int width, int height)
{
    records::CaptureSettings s;
    s.width = width;
    s.height = height;
    if (!component)
        return s;
    s.camera = component->DeviceKey();
    for (const auto &[light, control] : lightControlsOf(component)) {
        std::int32_t value = 0;
        if (SUCCEEDED(component->GetControl(control.id, value)))
            s.values[light->name] = value;
    }
    return s;
}

bool lockForClient(TVideoCapture *component, int clientId)
{
    if (!component || component->DeviceKey().empty() || clientId <= 0)
        return false;
    // A camera without any light control cannot be locked.
    const auto lights = lightControlsOf(component);
    if (lights.empty())
        return false;
    // The values the camera chose under its automatic switches, read before any switch moves.
    std::map<std::uint32_t, std::int32_t> values;
    // Example: exposure automatic, with 250 chosen by the camera; 250 is read here, the switch is
    // then set to manual and exposure set to 250, so the picture keeps what the automatic gave.
    for (const auto &[light, control] : lights) {
        std::int32_t v = 0;
        if (SUCCEEDED(component->GetControl(control.id, v)))
            values[control.id] = v;
    }
    bool allTaken = true;
    for (const auto &[light, control] : lights) {
        // Only entries with no governing switch and a name ending in "_auto" are turned to manual;
        // the plain values keep what was read.
        if (light->governedBy == nullptr && std::string(light->name).ends_with("_auto"))
            values[control.id] = manualValueOf(control.id);
        const auto v = values.find(control.id);
        if (v == values.end() || control.readOnly)
            continue;
        const HRESULT hr = component->SetControl(control.id, v->second);
        if (FAILED(hr)) {
            allTaken = false;
            qCWarning(lcApp) << component->DeviceKey().c_str() << control.name.c_str() << v->second
                             << "refused for the client's lock:" << Qt::hex << std::uint32_t(hr);
        }
    }
    // What the camera holds now (it rounds to its steps) is what the client keeps.
    const QString key = lockKey(component, clientId);
    // Deleting first drops values stored by an earlier lock of this client.
    registry::deleteKey(key);
    for (const auto &[light, control] : lights) {
        std::int32_t v = 0;
        if (SUCCEEDED(component->GetControl(control.id, v)))
            registry::writeInteger(key, valueName(control.id), v);
    }
    qCDebug(lcApp) << "camera locked for client" << clientId;
    // false when any value was refused, yet the key is written either way.
    return allTaken;
}

void unlockForClient(TVideoCapture *component, int clientId)
{
    if (!component || component->DeviceKey().empty())
        return;
    // Deleting the key ends the lock: isLockedForClient then finds no values.
    registry::deleteKey(lockKey(component, clientId));
    restoreStationSettings(component);
}

bool isLockedForClient(TVideoCapture *component, int clientId)
{
    // A lock exists exactly when its key holds at least one value.
    return component && !component->DeviceKey().empty() && clientId > 0
           && !registry::valueNames(lockKey(component, clientId)).isEmpty();
}

void updateClientLock(TVideoCapture *component, int clientId, std::uint32_t id, std::int32_t value)
{
    // Writes any control id, not only the light ones, and only while this client has a lock.
    if (isLockedForClient(component, clientId))
        registry::writeInteger(lockKey(component, clientId), valueName(id), value);
}

// wasLocked tells whether the previous client had a lock; without a lock for this client the
// station's settings come back only then. true only when this client's lock was applied.
bool applyForClient(TVideoCapture *component, int clientId, bool wasLocked)
{
    if (!component || component->DeviceKey().empty())
        return false;
    if (!isLockedForClient(component, clientId)) {
        if (wasLocked)
            restoreStationSettings(component);
        return false;
    }
    const QString key = lockKey(component, clientId);
    for (const auto &[light, control] : lightControlsOf(component)) {
        const std::optional<qint64> v = registry::readInteger(key, valueName(control.id));
        // Refusals are logged and the loop goes on, and the result is still true.
        if (v && !control.readOnly && FAILED(component->SetControl(control.id, std::int32_t(*v))))
            qCWarning(lcApp) << component->DeviceKey().c_str() << control.name.c_str() << *v
                             << "of client" << clientId << "refused";
    }
    qCDebug(lcApp) << "camera lock of client" << clientId << "applied";
    return true;
}

} // namespace camerasettings
