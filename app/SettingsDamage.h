// SPDX-License-Identifier: GPL-2.0-or-later
// Telling the operator that the settings store was damaged and started afresh.
#pragma once

#include "platform/registry/Registry.h"

// The station's damage handler of the settings store (registry::setDamageHandler): a warning
// box naming the store file and where the damaged one was kept, in the station's language.
// GUI thread.
void ShowSettingsDamage(const registry::StoreDamage &damage);
