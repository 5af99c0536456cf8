#pragma once

#include "monitoring/wordwatch.h"
#include "speech/speaker.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class CheckController;
class Clock;
class Handlers;
class IniFile;
class JournalFeed;
class OutputsController;
class PlcAccess;
class PollTimer;
class QLabel;
class QWidget;
class StringGrid;
struct MonitoredBlock;

// The features beside the monitor window: the journal feed with the data state, the changed outputs and
// the wiring check, each an object of its own. The window hands them values (a tick, the PLC session,
// a write) in written-out lines; the routes between them are the connections made here, in one place.
class MonitorFeatures : public QObject
{
    Q_OBJECT

public:
    // What the features stand on; the window hands it over once.
    struct Services
    {
        const Handlers &handlers;
        PlcAccess &plc;
        PollTimer &poll;
        std::shared_ptr<Clock> clock;
        QString journalFolder;
        QString checkFolder;
        std::function<QString(const QString &device)> comment;
        std::function<QList<std::pair<QString, QString>>()> commentEntries;
        QWidget *window;
        QWidget *largeDisplay;
        QLabel *heartbeat;
        StringGrid *bitMap;
    };

    MonitorFeatures(const Services &services, const IniFile &settings, QObject *parent = nullptr);
    ~MonitorFeatures() override;

    Clock &clock() const { return *m_clock; }
    Speaker speaker;
    const std::unique_ptr<JournalFeed> journal;
    const std::unique_ptr<OutputsController> outputs;
    const std::unique_ptr<CheckController> check;

    // PLC OPEN of station, which stands for identity, in the numbering of the window: status 0 opened it.
    void opened(int station, int status, std::chrono::milliseconds timeout, const QString &identity, bool fx);
    // PLC CLOSE and closing the window, before the session is closed: the last word on changed outputs.
    void closing();
    // After PLC CLOSE.
    void closed();
    // The window closes.
    void programStopping();
    // The devices the features want read every tick beside the shown block.
    QList<WatchedDevice> watchedDevices(bool fx) const;

Q_SIGNALS:
    void watchChanged();

private:
    std::shared_ptr<Clock> m_clock;
};
