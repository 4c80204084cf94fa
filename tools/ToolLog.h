// SPDX-License-Identifier: GPL-2.0-or-later
// The command-line tools' log category, venulux.tools (their failures go to stderr as messages).
#pragma once

#include <QLoggingCategory>

namespace tools {
Q_DECLARE_LOGGING_CATEGORY(lcTools)
} // namespace tools
