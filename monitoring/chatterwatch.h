#pragma once

#include <QHash>
#include <QList>
#include <QString>

class IniFile;

// Finds devices that chatter: a bouncing contact or a loose wire changes far more often than a person
// or a machine moves it. The polling sees at most one change of a device a tick, so the rule is set in
// changes the polling can see: at least `changes` within `seconds`.
//
// A device that reaches the rule is chattering: its change that reached it is reported once (Started),
// and from then on its changes are only counted (Counted); at the end of each window of `seconds` its
// count is handed over as a summary, and a window with fewer changes than the rule ends the chattering.
class ChatterWatch
{
public:
    struct Rule
    {
        int changes = 6;
        int seconds = 3;
    };

    enum class Verdict
    {
        Plain,   // an ordinary change
        Started, // this change made the device chatter
        Counted, // the device chatters: the change is in the next summary
    };

    struct Summary
    {
        QString device;
        int changes;   // in the window that ended
        bool goesOn;   // false: the device has calmed down
        QString first; // the value before the window's first change
        QString last;  // the value after its last
    };

    ChatterWatch() = default;
    explicit ChatterWatch(Rule rule) : m_rule(rule) {}

    const Rule &rule() const { return m_rule; }
    void setRule(const Rule &rule);

    // A change of device seen at ms (monotonic milliseconds), from before to after.
    Verdict change(const QString &device, qint64 ms, const QString &before = {}, const QString &after = {});
    // The count of changes that made a device start chattering, for its first row.
    int startedWith(const QString &device) const;
    // The windows that have ended by ms.
    QList<Summary> due(qint64 ms);
    // Forgets everything: the changes before a gap are not the same run as those after it.
    void clear();
    bool isChattering(const QString &device) const;

private:
    struct Device
    {
        QList<qint64> recent; // change times within the last window
        bool chattering = false;
        qint64 windowStart = 0;
        int inWindow = 0;
        QString first;
        QString last;
    };

    Rule m_rule{};
    QHash<QString, Device> m_devices;
};

// [Journal] ChatterChanges and ChatterSeconds of the settings file; a value that is no positive number
// keeps the default.
ChatterWatch::Rule chatterRule(const IniFile &ini);
