// SPDX-License-Identifier: GPL-2.0-or-later
// The user's freedesktop.org trash, where deleted client folders go so they can be restored.
#pragma once

#include <QString>

namespace shell {

// Moves a file or a whole folder into the user's trash with its .trashinfo record.
// Returns false and leaves the item where it was on any failure.
bool moveToTrash(const QString &path);

// The trash folder in use ($XDG_DATA_HOME/Trash, default ~/.local/share/Trash).
QString homeTrashFolder();

} // namespace shell
