// SPDX-License-Identifier: GPL-2.0-or-later
// The workstation's capture set-up: find the Tavo capture machine and apply the fixed configuration.
#pragma once

#include "records/CaptureSettings.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class TVideoCapture;
struct ICreateDevEnum;

// "FriendlyName" (UTF-8) of the last video input device FindCaptureMachine looked at; after a
// successful search, the capture machine's.
extern std::string CaptureMachineName;

// True when a video input device's path names the capture machine: "vid_055f" with
// "pid_c211" or "pid_c212", lower case, anywhere in the path.
bool FindCaptureMachine();

// Finds the machine and applies one RGB24 640 x 480 stream, previewed in the component, frames
// grabbed as bitmaps, no audio, no file capture. Without a machine: the sNoCaptureMachine box,
// the component waits for one to be plugged in (TVideoCapture::AwaitDevice), and false;
// otherwise true, also when the graph could not be built (it has shown its box).
bool ConfigureCapture(TVideoCapture *component);

// The camera settings the operator chose, remembered per camera in the settings store under
// "software\tavo\vx\Camera\<device key>" (TVideoCapture::DeviceKey), one integer value per
// control named by its id in eight hex digits.
namespace camerasettings {

QString storeKey(const std::string &deviceKey);

// Remembers one value for the component's device; false when the store could not be written.
bool remember(TVideoCapture *component, std::uint32_t id, std::int32_t value);
// Forgets every value of the component's device.
void forget(TVideoCapture *component);

// Sets the remembered values on the component's device, automatic switches first so that the
// values they govern are taken. Returns how many values the device refused (they stay
// remembered); 0 when nothing is remembered or there is no device.
int applyRemembered(TVideoCapture *component);

// What the component's camera is set to now, for a picture of width x height frozen from it.
records::CaptureSettings current(TVideoCapture *component, int width, int height);

// "Lock for this client": the automatic exposure, white balance, focus and gain are switched
// to manual at the values the camera chose, and every light setting (exposure, gain, white
// balance, focus, brightness, contrast, saturation, and the switches) is kept for the client
// under "software\tavo\vx\CameraLock\<device key>\<client id>" in the settings store, one
// integer per control id as for the camera's own values. False when the camera refused a value
// (what it took is kept) or there is no camera.
bool lockForClient(TVideoCapture *component, int clientId);
// Forgets the client's lock and gives the camera back its station settings (the remembered
// values, the camera's defaults for the rest of what the lock set).
void unlockForClient(TVideoCapture *component, int clientId);
bool isLockedForClient(TVideoCapture *component, int clientId);
// A value the operator set while the client's lock holds: the lock keeps it too.
void updateClientLock(TVideoCapture *component, int clientId, std::uint32_t id, std::int32_t value);
// Sets the camera for a client just loaded: its lock when it has one; else, when `wasLocked`
// (the client before had one), the station settings again. Returns whether the client has a
// lock.
bool applyForClient(TVideoCapture *component, int clientId, bool wasLocked);

} // namespace camerasettings

namespace capturesetup {

// FindCaptureMachine over a given device enumerator: the first accepted camera, or the one
// whose path is `preferredPath` when it is attached.
bool findCaptureMachineIn(ICreateDevEnum *devEnum, const std::string &preferredPath = std::string());

// Whether a device path names the capture machine.
bool isCaptureMachinePath(const std::string &devicePath);

// The cameras the station takes: the capture machine always, and what "[Capture] Cameras=" of
// venulux.conf adds: "vid:pid" pairs in hex ("046d:0825, 32e4:9230") or "any" (every USB
// camera). Entries it cannot read are logged and left out.
struct AcceptedCameras
{
    bool any = false;
    std::vector<std::string> products; // "vid_046d&pid_0825", lower case
};
AcceptedCameras parseCameras(const QString &setting);
// Reads venulux.conf in the program folder at every call; tests change it between starts.
AcceptedCameras acceptedCameras();
bool isAcceptedPath(const std::string &devicePath, const AcceptedCameras &accepted);

// The attached cameras the station takes, in the catalogue's order.
struct CameraEntry
{
    std::string displayName;
    std::string devicePath;
};
std::vector<CameraEntry> attachedCameras();

// The camera the operator chose among several (the "Camera" value under
// software\tavo\vx\Camera): its device path, empty when none was chosen.
std::string chosenCameraPath();
// Remembers the choice and sets the component up on that camera (remembered settings applied).
// False when it is not attached.
bool useCamera(TVideoCapture *component, const CameraEntry &camera);

} // namespace capturesetup
