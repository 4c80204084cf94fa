// SPDX-License-Identifier: GPL-2.0-or-later
// The workstation's capture set-up: find the Tavo capture machine and apply the fixed configuration.
#include "app/CaptureSetup.h"

#include "app/AppLog.h"
#include "app/uTavo_const.h"
#include "capture/GraphConfig.h"
#include "capture/GuidText.h"
#include "capture/VCap.h"
#include "capture/VCapDevices.h"
#include "platform/dshow/DShow.h"
#include "platform/registry/Registry.h"
#include "platform/ui/UiService.h"

#include <QLoggingCategory>

#include <algorithm>

std::string CaptureMachineName;

namespace capturesetup {

bool isCaptureMachinePath(const std::string &devicePath)
{
    const bool vendor = devicePath.find("vid_055f") != std::string::npos;
    return vendor
           && (devicePath.find("pid_c211") != std::string::npos
               || devicePath.find("pid_c212") != std::string::npos);
}

bool findCaptureMachineIn(ICreateDevEnum *devEnum)
{
    if (devEnum == nullptr)
        return false;
    dshow::ComPtr<IEnumMoniker> monikers;
    if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK
        || !monikers)
        return false;

    dshow::ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK && moniker) {
        dshow::ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) || !bag)
            continue;
        const std::string path = vcap::readBagString(bag.get(), u"DevicePath");
        CaptureMachineName = vcap::readBagString(bag.get(), u"FriendlyName");
        if (isCaptureMachinePath(path))
            return true;
    }
    return false;
}

} // namespace capturesetup

bool FindCaptureMachine()
{
    dshow::ComPtr<ICreateDevEnum> devEnum;
    if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                         IID_ICreateDevEnum, devEnum.putVoid())
        != S_OK)
        return false;
    return capturesetup::findCaptureMachineIn(devEnum.get());
}

bool ConfigureCapture(TVideoCapture *component)
{
    if (!FindCaptureMachine()) {
        ui::messageBox(ui::Kind::Error, QStringLiteral("Error"), DisplayText(sNoCaptureMachine),
                       ui::Buttons::Ok, component);
        return false;
    }
    if (component == nullptr)
        return false;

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
    config.WantDVAudio = false;
    config.DoPreallocFile = false;
    config.UseTempFile = false;
    config.WantAudio = false;
    config.WantAudioPreview = false;
    config.PreallocFileSize = 0;
    config.CaptureFileName.clear();
    config.TempCaptureFileName.clear();
    config.DVResolution = dvrFull;
    config.BitmapPixelFormat = pf24bit;
    config.VideoDevice = CaptureMachineName;
    config.VideoFormat = format;
    config.AudioDevice.clear();
    config.CompressorState.clear();

    component->ApplyConfig(&config);
    // The camera keeps what it was given only while it stays plugged in.
    camerasettings::applyRemembered(component);
    return true;
}

namespace camerasettings {
namespace {

QString valueName(std::uint32_t id)
{
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0'));
}

} // namespace

QString storeKey(const std::string &deviceKey)
{
    // A backslash would open a subkey.
    QString key = QString::fromStdString(deviceKey);
    key.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("software\\tavo\\vx\\Camera\\") + key;
}

bool remember(TVideoCapture *component, std::uint32_t id, std::int32_t value)
{
    if (!component || component->DeviceKey().empty())
        return false;
    return registry::writeInteger(storeKey(component->DeviceKey()), valueName(id), value);
}

void forget(TVideoCapture *component)
{
    if (component && !component->DeviceKey().empty())
        registry::deleteKey(storeKey(component->DeviceKey()));
}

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
        auto rank = [](const dshow::CameraControl &c) { return c.type == dshow::CameraControl::Type::Integer ? 1 : 0; };
        return rank(a) < rank(b);
    });
    int refused = 0;
    for (const dshow::CameraControl &c : controls) {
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

} // namespace camerasettings
