// SPDX-License-Identifier: GPL-2.0-or-later
// The user's freedesktop.org trash, where deleted client folders go so they can be restored.
#pragma once

#include <QString>

#include <optional>

namespace shell {

// One item in the trash: where it came from, where it is now and its record.
struct TrashedItem {
    QString original; // absolute path it had
    QString file;     // its place in the trash's files folder
    QString info;     // its .trashinfo record
};

// Moves a file or a whole folder into the user's trash with its .trashinfo record.
// Returns false and leaves the item where it was on any failure.
bool moveToTrash(const QString &path);

// As moveToTrash, under trashName in the trash (its own name when empty; " (2)", " (3)", ...
// added when the name is taken there). The record holds the item's real path, percent-encoded
// as desktop file managers read it. An item on another file system than the trash goes into
// that file system's own trash through Qt, under its own name. nullopt on any failure, with the
// item where it was.
std::optional<TrashedItem> moveToTrashAs(const QString &path, const QString &trashName);

// Puts an item back where it came from and removes its record. False, with the item left in
// the trash, when something is in its place now or the item is no longer in the trash.
bool restoreFromTrash(const TrashedItem &item);

// The trash folder in use ($XDG_DATA_HOME/Trash, default ~/.local/share/Trash).
QString homeTrashFolder();

// The Path= value of a record for this absolute path: its bytes as the file system names them,
// percent-encoded except for unreserved characters and "/".
QByteArray trashInfoPath(const QString &absolutePath);

} // namespace shell
