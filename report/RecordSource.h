// SPDX-License-Identifier: GPL-2.0-or-later
// What the client report reads from the record store: clients, their days and pictures.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace report {

// The store could not be read. The text names what failed (never a password).
class SourceError : public std::runtime_error
{
public:
    explicit SourceError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// A measurement kept with a picture: its document (analysis::measurementDocument) and whether
// the operator confirmed it.
struct KeptFigures {
    QByteArray document;
    bool confirmed = false;
};

struct Client {
    int id = 0;
    QString number;
    QString name;
};

// The report's only door to the record store, so that it reads any engine alike. Every call
// throws SourceError when the store cannot be read; "not there" is an answer, not an error.
class RecordSource
{
public:
    virtual ~RecordSource() = default;

    virtual std::optional<Client> clientById(int id) = 0;
    // The client with this member number (the oldest one, should a number be there twice).
    virtual std::optional<Client> clientByNumber(const QString &number) = 0;
    // The client's inspection days, newest first; empty for a client without any.
    virtual std::vector<QDate> days(int clientId) = 0;
    // The JPEG file bytes of a picture (slot 1 to 6) of a day; empty when there is none.
    virtual QByteArray picture(int clientId, const QDate &day, int slot) = 0;
    // The path of a slot's clip file (slot 1 to 6) of a day, for measuring its flow; empty when
    // there is none (or the source keeps no clips).
    virtual QString clip(int clientId, const QDate &day, int slot)
    {
        (void)clientId, (void)day, (void)slot;
        return {};
    }
    // The measurement kept with a slot's picture; none when it has none (or the source keeps none).
    virtual std::optional<KeptFigures> measurement(int clientId, const QDate &day, int slot)
    {
        (void)clientId, (void)day, (void)slot;
        return std::nullopt;
    }
};

} // namespace report
