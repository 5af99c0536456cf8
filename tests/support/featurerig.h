#pragma once

#include "monitoring/polltick.h"
#include "support/fakedialogs.h"
#include "support/fixedclock.h"
#include "widgets/handlers.h"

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

    // The next tick of block: the words as read (none: the read failed with status 1), edges against
    // the previous tick, at the clock's time.
    PollTick tick(const std::optional<TWordAry> &words, int station = 0,
                  MonitoredBlock block = {QStringLiteral("X"), 0, true});

    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    QWidget window;
    Handlers handlers{&window, dialogs};
    FixedClock clock;
    QWidget *largeDisplay;
    QLabel *heartbeat;
    StringGrid *bitMap;

    TWordAry words{};
    WordStates states;
    TBitAry bits{};
    MonitoredBlock lastBlock{QStringLiteral("X"), 0, true};
};
