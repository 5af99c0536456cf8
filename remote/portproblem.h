#pragma once

#include <QString>

class PortMap;

// What the operator reads under "ComPort Open Error": the device and why it did not open.
struct PortOpenFailure
{
    enum class State
    {
        Missing, // no such device: no adapter plugged in, or no port at all
        Denied,  // the device is there, but this user may not open it
        Present  // the device is there and may be opened; the driver said why it did not
    };

    bool chosen = false; // the operator chose the port; otherwise the default number was tried
    int comNumber = 0;
    QString devicePath;
    State state = State::Missing;
    QString driverError; // the open's own message, when the device is present
    // Nothing chosen and nothing there: a port that is there but this user may not open.
    QString deniedPath;
    QString group; // the group whose members may open the denied device; empty when none may
    QString user;
};

// One line of plain words for the failure.
QString describePortOpenFailure(const PortOpenFailure &failure);

// Looks at the device of comNumber (and, when nothing was chosen and it is missing, at the other ports)
// without opening any, and describes why opening it failed with driverError.
QString portOpenProblem(bool chosen, int comNumber, const PortMap &ports, const QString &driverError);
