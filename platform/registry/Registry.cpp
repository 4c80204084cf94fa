// SPDX-License-Identifier: GPL-2.0-or-later
// The settings store file: a JSON object of keys, each holding its named values.
#include "platform/registry/Registry.h"

#include "platform/registry/RegistryLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <utility>

namespace registry {

namespace {

// One handler for the process, kept in a function-local static; setDamageHandler swaps it and
// loadKeys calls it.
DamageHandler &damageHandler()
{
    static DamageHandler handler;
    return handler;
}

// File layout:
// { "keys": [ { "path": "Software\\Borland\\Locales",
//               "values": [ { "name": "...", "type": "sz" | "int", "data": ... } ] } ] }
// Kept as arrays so that names keep the spelling they were first written with.

QString canonicalKey(const QString &key)
{
    // SkipEmptyParts drops leading, trailing and doubled backslashes, so "\Software\\Borland\"
    // becomes "Software\Borland"; the letter case is kept.
    const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\'));
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// True for the key itself or anything below it: with key "A\B", "a\b" and "A\B\C" match, but
// "A\BC" does not, because the character just past the key's length must be a backslash.
bool isSameOrBelow(const QString &path, const QString &key)
{
    if (sameName(path, key))
        return true;
    return path.size() > key.size() && path.at(key.size()) == QLatin1Char('\\') &&
           sameName(path.left(key.size()), key);
}

// The whole file is read on every call. A missing or unopenable file reads as empty and is left
// where it is; only content that is not valid JSON, or has no key list, is moved aside.
QJsonArray loadKeys()
{
    QFile file(storeFilePath());
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRegistry).noquote()
            << "settings store" << file.fileName()
            << "cannot be read; reading as empty:" << file.errorString();
        return {};
    }

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    // Valid JSON that is not an object holding a "keys" array also counts as damaged.
    if (error.error == QJsonParseError::NoError && doc.isObject() &&
        doc.object().value(QStringLiteral("keys")).isArray()) {
        const QJsonArray keys = doc.object().value(QStringLiteral("keys")).toArray();
        qCDebug(lcRegistry).noquote()
            << "settings store" << file.fileName() << "read," << keys.size() << "keys";
        return keys;
    }

    // Keep the damaged file for whoever wants to look at it; never throw it away.
    const QString aside = storeFilePath() + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // QFile::rename will not replace an existing file, so a file aside from a damage found earlier
    // in the same second is removed first.
    QFile::remove(aside);
    const bool keptAside = QFile::rename(storeFilePath(), aside);
    const QString why = error.error == QJsonParseError::NoError ? QStringLiteral("no key list")
                                                                : error.errorString();
    if (keptAside)
        qCWarning(lcRegistry).noquote() << "settings store" << storeFilePath() << "damaged:" << why
                                        << "- kept as" << aside << "and started afresh";
    else
        qCWarning(lcRegistry).noquote() << "settings store" << storeFilePath() << "damaged:" << why
                                        << "- cannot be renamed to" << aside;
    // Called on each load that finds the damage; once the rename has succeeded, the next load
    // finds no file and reads as empty without calling it.
    if (const DamageHandler handler = damageHandler())
        handler(StoreDamage{storeFilePath(), keptAside ? aside : QString(), why});
    // The caller goes on with an empty list, so its next write makes a fresh store.
    return {};
}

// what names the change for the log: a key, or a key and value name.
bool saveKeys(const QJsonArray &keys, const QString &what)
{
    const QString path = storeFilePath();
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(lcRegistry).noquote() << "settings folder" << QFileInfo(path).absolutePath()
                                        << "cannot be made;" << what << "not written";
        return false;
    }
    // QSaveFile writes to a temporary file and renames it over the store only at commit, so a
    // reader never sees half a file, and on failure the old store stays whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcRegistry).noquote() << "settings store" << path << "cannot be written;" << what
                                        << "not written:" << file.errorString();
        return false;
    }
    QJsonObject root;
    root.insert(QStringLiteral("keys"), keys);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // commit also fails when the write above failed, so its result covers both.
    if (!file.commit()) {
        qCWarning(lcRegistry).noquote() << "settings store" << path << "cannot be replaced;" << what
                                        << "not written:" << file.errorString();
        return false;
    }
    qCDebug(lcRegistry).noquote() << "settings store" << path << "replaced atomically for" << what;
    return true;
}

QString valueLabel(const QString &key, const QString &name)
{
    return key + QStringLiteral(" : ") + name;
}

// Linear search; the first key whose path matches without regard to case, or -1.
int findKey(const QJsonArray &keys, const QString &canonical)
{
    for (int i = 0; i < keys.size(); ++i) {
        if (sameName(keys.at(i).toObject().value(QStringLiteral("path")).toString(), canonical))
            return i;
    }
    return -1;
}

int findValue(const QJsonArray &values, const QString &name)
{
    for (int i = 0; i < values.size(); ++i) {
        if (sameName(values.at(i).toObject().value(QStringLiteral("name")).toString(), name))
            return i;
    }
    return -1;
}

// The whole value object, with its name, type and data; nullopt when the key or the value is
// missing.
std::optional<QJsonObject> readValue(const QString &key, const QString &name)
{
    const QJsonArray keys = loadKeys();
    const int k = findKey(keys, canonicalKey(key));
    if (k < 0)
        return std::nullopt;
    const QJsonArray values = keys.at(k).toObject().value(QStringLiteral("values")).toArray();
    const int v = findValue(values, name);
    if (v < 0)
        return std::nullopt;
    return values.at(v).toObject();
}

// Adds every missing key from the top down, as the registry does.
int ensureKey(QJsonArray &keys, const QString &canonical)
{
    // For "Software\Borland\Locales" it looks up "Software", then "Software\Borland", then the
    // full path, appending each one that is missing, and returns the index of the last. Callers
    // reject an empty path first, since that would add a key with an empty path.
    const QStringList parts = canonical.split(QLatin1Char('\\'));
    int index = -1;
    QString path;
    for (const QString &part : parts) {
        path = path.isEmpty() ? part : path + QLatin1Char('\\') + part;
        index = findKey(keys, path);
        if (index < 0) {
            QJsonObject entry;
            entry.insert(QStringLiteral("path"), path);
            entry.insert(QStringLiteral("values"), QJsonArray());
            keys.append(entry);
            index = keys.size() - 1;
        }
    }
    return index;
}

bool writeValue(const QString &key, const QString &name, const QString &type,
                const QJsonValue &data)
{
    const QString canonical = canonicalKey(key);
    if (canonical.isEmpty()) {
        qCWarning(lcRegistry).noquote() << "value" << name << "not written: no key path";
        return false;
    }
    QJsonArray keys = loadKeys();
    const int k = ensureKey(keys, canonical);
    QJsonObject entry = keys.at(k).toObject();
    QJsonArray values = entry.value(QStringLiteral("values")).toArray();

    QJsonObject value;
    const int v = findValue(values, name);
    // A value found again keeps its first spelling: writing "Lang" over a stored "LANG" leaves the
    // name "LANG".
    value.insert(QStringLiteral("name"),
                 v < 0 ? name : values.at(v).toObject().value(QStringLiteral("name")).toString());
    value.insert(QStringLiteral("type"), type);
    value.insert(QStringLiteral("data"), data);
    if (v < 0)
        values.append(value);
    else
        values.replace(v, value);

    entry.insert(QStringLiteral("values"), values);
    keys.replace(k, entry);
    // The whole key list is written back, so the file holds everything loaded plus this one
    // change.
    return saveKeys(keys, valueLabel(canonical, name));
}

// Both name one existing file, however each is spelled or linked.
bool sameFile(const QString &a, const QString &b)
{
    // canonicalFilePath is empty for a path that does not exist, so two missing files never count
    // as the same one.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

DamageHandler setDamageHandler(DamageHandler handler)
{
    return std::exchange(damageHandler(), std::move(handler));
}

QString storeFilePath()
{
    // An unset or relative XDG_CONFIG_HOME falls back to ~/.config.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/venulux/registry.json");
}

bool keyExists(const QString &key)
{
    return findKey(loadKeys(), canonicalKey(key)) >= 0;
}

bool createKey(const QString &key)
{
    const QString canonical = canonicalKey(key);
    if (canonical.isEmpty()) {
        qCWarning(lcRegistry).noquote() << "no key made: empty key path";
        return false;
    }
    QJsonArray keys = loadKeys();
    // A key that exists already gives true without writing the file.
    if (findKey(keys, canonical) >= 0)
        return true;
    ensureKey(keys, canonical);
    return saveKeys(keys, canonical);
}

std::optional<QString> readString(const QString &key, const QString &name)
{
    const auto value = readValue(key, name);
    if (!value)
        return std::nullopt;
    const QJsonValue data = value->value(QStringLiteral("data"));
    // A string is returned as stored; any other data goes through toInteger, so an "int" value 7
    // reads as "7" and data of any other JSON type reads as "0".
    if (data.isString())
        return data.toString();
    return QString::number(data.toInteger());
}

std::optional<qint64> readInteger(const QString &key, const QString &name)
{
    const auto value = readValue(key, name);
    if (!value)
        return std::nullopt;
    const QJsonValue data = value->value(QStringLiteral("data"));
    // A number is returned directly; a string is parsed, so "42" gives 42 and "4x" gives nullopt.
    if (data.isDouble())
        return data.toInteger();
    bool ok = false;
    const qint64 n = data.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

bool writeString(const QString &key, const QString &name, const QString &data)
{
    return writeValue(key, name, QStringLiteral("sz"), data);
}

bool writeInteger(const QString &key, const QString &name, qint64 data)
{
    return writeValue(key, name, QStringLiteral("int"), data);
}

bool deleteValue(const QString &key, const QString &name)
{
    QJsonArray keys = loadKeys();
    const int k = findKey(keys, canonicalKey(key));
    // A missing key or value gives false and leaves the file untouched.
    if (k < 0)
        return false;
    QJsonObject entry = keys.at(k).toObject();
    QJsonArray values = entry.value(QStringLiteral("values")).toArray();
    const int v = findValue(values, name);
    if (v < 0)
        return false;
    values.removeAt(v);
    entry.insert(QStringLiteral("values"), values);
    keys.replace(k, entry);
    return saveKeys(keys, valueLabel(canonicalKey(key), name));
}

bool deleteKey(const QString &key)
{
    const QString canonical = canonicalKey(key);
    if (canonical.isEmpty()) {
        qCWarning(lcRegistry).noquote() << "no key deleted: empty key path";
        return false;
    }
    QJsonArray keys = loadKeys();
    QJsonArray kept;
    // Drops the key and every key below it; a sibling such as "A\BC" next to "A\B" stays.
    for (const QJsonValue &entry : std::as_const(keys)) {
        if (!isSameOrBelow(entry.toObject().value(QStringLiteral("path")).toString(), canonical))
            kept.append(entry);
    }
    // Nothing matched, so false, and the file is not rewritten.
    if (kept.size() == keys.size())
        return false;
    return saveKeys(kept, canonical);
}

QStringList valueNames(const QString &key)
{
    const QJsonArray keys = loadKeys();
    const int k = findKey(keys, canonicalKey(key));
    QStringList names;
    if (k < 0)
        return names;
    const QJsonArray values = keys.at(k).toObject().value(QStringLiteral("values")).toArray();
    for (const QJsonValue &v : values)
        names << v.toObject().value(QStringLiteral("name")).toString();
    return names;
}

std::optional<QString> readFileValue(const QString &key, const QString &path)
{
    const QJsonArray keys = loadKeys();
    const int k = findKey(keys, canonicalKey(key));
    if (k < 0)
        return std::nullopt;
    const QJsonArray values = keys.at(k).toObject().value(QStringLiteral("values")).toArray();
    // The first stored name that leads to the same existing file is remembered, but a name spelled
    // exactly like path returns at once, even when it comes later in the list.
    std::optional<QString> sameFileData;
    for (const QJsonValue &v : values) {
        const QJsonObject value = v.toObject();
        const QString name = value.value(QStringLiteral("name")).toString();
        const QJsonValue data = value.value(QStringLiteral("data"));
        const QString text = data.isString() ? data.toString() : QString::number(data.toInteger());
        // Compared case-sensitively here, unlike the other value lookups, which use sameName.
        if (name == path)
            return text;
        if (!sameFileData && sameFile(name, path))
            sameFileData = text;
    }
    return sameFileData;
}

bool writeFileValue(const QString &key, const QString &path, const QString &data)
{
    const QString canonical = canonicalKey(key);
    if (canonical.isEmpty() || path.isEmpty()) {
        qCWarning(lcRegistry).noquote()
            << "file value not written: key path" << key << "file path" << path;
        return false;
    }
    QJsonArray keys = loadKeys();
    const int k = ensureKey(keys, canonical);
    QJsonObject entry = keys.at(k).toObject();
    QJsonArray values = entry.value(QStringLiteral("values")).toArray();
    bool spelledSame = false;
    // Every stored name of the same file gets the new data and type "sz", each keeping its own
    // spelling.
    for (int i = 0; i < values.size(); ++i) {
        QJsonObject value = values.at(i).toObject();
        const QString name = value.value(QStringLiteral("name")).toString();
        const bool same = name == path;
        if (!same && !sameFile(name, path))
            continue;
        spelledSame = spelledSame || same;
        value.insert(QStringLiteral("type"), QStringLiteral("sz"));
        value.insert(QStringLiteral("data"), data);
        values.replace(i, value);
    }
    // A new entry is added only when no name was spelled exactly like path: with "/opt/a/x" stored
    // and "/srv/x" linked to it, writing through "/srv/x" updates the old entry and adds "/srv/x"
    // as well.
    if (!spelledSame) {
        QJsonObject value;
        value.insert(QStringLiteral("name"), path);
        value.insert(QStringLiteral("type"), QStringLiteral("sz"));
        value.insert(QStringLiteral("data"), data);
        values.append(value);
    }
    entry.insert(QStringLiteral("values"), values);
    keys.replace(k, entry);
    return saveKeys(keys, valueLabel(canonical, path));
}

} // namespace registry
