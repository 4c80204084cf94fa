// SPDX-License-Identifier: GPL-2.0-or-later
// The running program file's full path, the way the system reports a module's file name.
#pragma once

#include <QString>

namespace shell {

// Absolute path of the running program file. Tests place a program in a temporary folder
// with setModuleFileNameForTesting; an empty string returns to the real one.
QString moduleFileName();

// Folder of the running program file, with a trailing slash.
QString moduleFolder();

void setModuleFileNameForTesting(const QString &path);

} // namespace shell
