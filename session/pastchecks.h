#pragma once

#include "session/checksession.h"

#include <QList>
#include <QString>

// A check's file in the folder of checks, with what the list of past checks shows of it.
struct PastCheck
{
    QString path;
    CheckInfo info;
    int points = 0;
    int passed = 0;
    int failed = 0;
    int notApplicable = 0;

    int undecided() const { return points - passed - failed - notApplicable; }
};

// The checks in folder, newest first. A file that cannot be read as a check is left out.
QList<PastCheck> pastChecks(const QString &folder);
