#pragma once

#include <QString>

#include <functional>

class Handlers;
class QMenu;
class QWidget;

// What the context menu of one device offers: pulse (for the pulse time), invert and restore (only
// for a device this program changed). Each runs on the handlers' error path.
struct DeviceMenuActions
{
    int pulseMs = 0;
    bool restorable = false;
    std::function<void()> pulse;
    std::function<void()> invert;
    std::function<void()> restore;
};

// The menu, deleted when it closes.
QMenu *makeDeviceMenu(const Handlers &handlers, const DeviceMenuActions &actions, QWidget *parent);
