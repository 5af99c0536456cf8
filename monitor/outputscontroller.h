#pragma once

#include "journal/journalrow.h"
#include "monitoring/wordwatch.h"
#include "outputs/changeddevices.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class Clock;
class Handlers;
class OutputsPage;
class PlcAccess;
class PollTimer;
class QWidget;
class Speaker;
struct Inversion;
struct PollTick;

// The devices this program changed, with their tab: every write of ours is remembered until its original
// value is back; pulses end on time; restores are made and retried; outputs the PLC program drives back
// are found; and at the end of a session, or when the link comes back, the operator is asked once whether
// to put them back. Its PLC work pauses the polling timer as any handler that touches the PLC does.
class OutputsController : public QObject
{
    Q_OBJECT

public:
    using CommentLookup = std::function<QString(const QString &device)>;

    OutputsController(const Handlers &handlers, PlcAccess &plc, PollTimer &poll, Clock &clock,
                      Speaker &speaker, CommentLookup comment, QWidget *window, QObject *parent = nullptr);
    ~OutputsController() override;

    OutputsPage *page() const;
    const ChangedDevices &devices() const { return m_changed; }
    int pulseMs() const { return m_pulseMs; }
    void setPulseMs(int ms) { m_pulseMs = ms; }
    // How X and Y are numbered now (octal in FX mode).
    void setNumbering(bool fx);

    // A write of ours: an inversion from the window or the handheld.
    void inverted(const QString &device, const Inversion &inversion, const QString &source,
                  const QString &cause);
    // Inverts the device and puts it back after the pulse time.
    void pulse(const QString &device);
    void restore(const QString &device);
    void restoreAll();

    void tick(const PollTick &tick);
    // The changed devices, for the polling to read every tick.
    QList<WatchedDevice> watchedDevices(bool fx) const;
    // PLC CLOSE or the window closing: asked once, and nothing is retried after it.
    void closing();
    // The first open of a station in this run, with its journal: devices a session left changed without the
    // question are offered.
    void stationOpened(int station, const QList<JournalRow> &rows, const QString &identity);
    void linkLost();
    void linkBack();

Q_SIGNALS:
    void journal(const JournalEntry &entry);
    // A device we wrote now holds on (1) or off (0).
    void deviceWritten(const QString &device, bool on, qint64 ms);
    void watchChanged();

private:
    void listChanged();
    // Asks once whether to put every still changed device back; No is journalled as left changed and
    // remembered per device until it changes again.
    void offerRestore(const QString &question);
    // Asks after the handler and the tick that want it, never while another question is open; polling
    // goes on while it waits.
    void offerRestoreLater(const QString &question);
    void overridden(const QString &device);

    const Handlers &m_handlers;
    PlcAccess &m_plc;
    PollTimer &m_poll;
    Clock &m_clock;
    Speaker &m_speaker;
    CommentLookup m_comment;
    QWidget *m_window;
    ChangedDevices m_changed;
    // The tab holds the page once it is shown; until then, and after the tab is gone, it is ours.
    QPointer<OutputsPage> m_page;
    QTimer m_pulseTimer;
    int m_pulseMs = kDefaultPulseMs;
    bool m_fx = true;
    bool m_askWhenBack = false;
    bool m_asking = false;
    QStringList m_watched;
};
