#pragma once

#include <QLoggingCategory>

// Hex dumps of every SLMP frame the client and the server send and receive, the first thing to look at
// when a PLC answers strangely. Off by default; QT_LOGGING_RULES="corvessa.slmp.*.debug=true" turns
// both on.
Q_DECLARE_LOGGING_CATEGORY(lcSlmpClient)
Q_DECLARE_LOGGING_CATEGORY(lcSlmpServer)
