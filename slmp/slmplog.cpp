#include "slmp/slmplog.h"

Q_LOGGING_CATEGORY(lcSlmpClient, "corvessa.slmp.client", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSlmpServer, "corvessa.slmp.server", QtInfoMsg)
