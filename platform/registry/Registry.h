// SPDX-License-Identifier: GPL-2.0-or-later
// The current user's settings store: keys and named values addressed the way the registry names them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Key paths use backslashes; a leading backslash is allowed and means the same key
// ("\Software\Borland\Locales" == "software\borland\locales"). Key paths and value names are
// compared without regard to letter case; value names may hold any character, slashes included.
//
// The store is one file, $XDG_CONFIG_HOME/venulux/registry.json (default ~/.config), read afresh
// on every call and written through at once by replacing the whole file atomically, so that two
// programs (the station and its installer) see each other's values. A store file that cannot be
// read is renamed aside, logged, handed to the damage handler once, and the store starts empty.
// The store shows nothing itself: the program that installed the handler tells the operator.
namespace registry {

// A store file that could not be read and was put aside.
struct StoreDamage {
    QString storeFile; // the store's path
    QString keptAs;    // where the damaged file is now; empty when it could not be renamed
    QString why;       // what is wrong with it
};
using DamageHandler = std::function<void(const StoreDamage &)>;

// Sets who is told of a damaged store (null: nobody, the log alone); returns the one before.
// Called on the thread that reads the store; the station's and the installer's GUI thread.
DamageHandler setDamageHandler(DamageHandler handler);

// Where the store file lives now (follows XDG_CONFIG_HOME at the time of the call).
QString storeFilePath();

bool keyExists(const QString &key);

// Creates the key and its parents; true when the key exists afterwards.
bool createKey(const QString &key);

// Missing key or value reads as nullopt; callers that want "empty" use value_or.
std::optional<QString> readString(const QString &key, const QString &name);
std::optional<qint64> readInteger(const QString &key, const QString &name);

// Create the key when missing; false when the store file could not be written.
bool writeString(const QString &key, const QString &name, const QString &data);
bool writeInteger(const QString &key, const QString &name, qint64 data);

bool deleteValue(const QString &key, const QString &name);

// Removes the key with every value and subkey below it.
bool deleteKey(const QString &key);

// Value names of one key, as first written.
QStringList valueNames(const QString &key);

// Values named by a file's path (the interface language of each program file). A stored name
// stands for the path when it is spelled the same, letter case included, or when both name the
// same existing file (through a linked folder, or another spelling of the same folder). A name
// that differs only in case but names another file, or no file, is another value. A name
// spelled the same wins over one that only leads to the same file.
std::optional<QString> readFileValue(const QString &key, const QString &path);
// Writes data under path as spelled and under every stored name of the same file, so that every
// spelling reads the same; creates the key when missing. False when the store could not be
// written.
bool writeFileValue(const QString &key, const QString &path, const QString &data);

} // namespace registry
