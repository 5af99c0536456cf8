#pragma once

#include <QString>

#include <stdexcept>

// The one kind of error that handlers raise; it ends the handler and is shown in the standard error box.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

inline QString errorMessage(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}
