// SPDX-License-Identifier: GPL-2.0-or-later
// The error raised when a picture or backup file cannot be read or written.
#pragma once

#include <QString>

#include <stdexcept>

namespace records {

// Carries a message for the operator (UTF-8 in what()); the caller decides how to show it.
class FileError : public std::runtime_error
{
public:
    explicit FileError(const QString &message)
        : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace records
