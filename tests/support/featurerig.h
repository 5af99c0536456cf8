#pragma once

#include "monitoring/polltick.h"
#include "support/fakedialogs.h"
#include "support/fakeplc.h"
#include "support/fixedclock.h"
#include "widgets/handlers.h"
#include "widgets/polltimer.h"

#include <QWidget>

#include <memory>

class QLabel;
class StringGrid;

// What a feature object stands on, without the monitor window: handlers with scripted dialogs, a
// fixed clock, and the controls the data state is shown on.
struct FeatureRig
{
    FeatureRig();
    ~FeatureRig();

    // The next tick of block, as the window makes it: the block's words as read (none: the read failed with
    // status 1) with the words of the devices in watched (values from others, 0 for any not there), at the
    // clock's time.
    PollTick tick(const std::optional<TWordAry> &words, int station = 0,
                  MonitoredBlock block = {QStringLiteral("X"), 0, true});
    // The next tick as read from a PLC, block and watched devices in one plan.
    PollTick read(PlcAccess &plc, int station = 0, MonitoredBlock block = {QStringLiteral("X"), 0, true});

    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    QWidget window;
    Handlers handlers{&window, dialogs};
    FixedClock clock;
    PollTimer poll;
    QWidget *largeDisplay;
    QLabel *heartbeat;
    StringGrid *bitMap;

    QList<WatchedDevice> watched;
    QHash<WatchedDevice, quint16> others; // by the first device of a word
    WordWatch watch;
    FakePlc plc; // never asked: the block's words are always watched

    TWordAry words{};
    WordStates states;
    TBitAry bits{};
    MonitoredBlock lastBlock{QStringLiteral("X"), 0, true};

private:
    void watchWith(const MonitoredBlock &block);
    PollTick take(const WatchedValues &values, int station, const MonitoredBlock &block);
};
