// SPDX-License-Identifier: GPL-2.0-or-later
// Everything the capture component uses of the filter-graph layer.
#pragma once

#include "platform/dshow/CameraControls.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/Com.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Dib.h"
#include "platform/dshow/FailureInjection.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/GraphControl.h"
#include "platform/dshow/GrabberInterfaces.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/OtherInterfaces.h"
#include "platform/dshow/Types.h"
#include "platform/dshow/Unknown.h"
#include "platform/dshow/Variant.h"
#include "platform/dshow/VirtualCamera.h"
#include "platform/dshow/WindowMessages.h"
