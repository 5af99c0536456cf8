#pragma once

#include "monitoring/blockpoll.h"
#include "monitoring/wordwatch.h"
#include "session/checksettings.h"
#include "session/pastchecks.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class CheckFile;
class CheckPage;
class CheckSession;
class Clock;
class Handlers;
class PollTimer;
class QWidget;
class Speaker;
struct CheckEvent;
struct PollTick;
struct RequestAnswer;
enum class PointStatus;
enum class RemoteCommand;

// The wiring check with its tab: a check is started, fed every tick, decided by the operator or the
// handheld, written to its file as it runs, resumed after a crash, closed, retested and reported.
class CheckController : public QObject
{
    Q_OBJECT

public:
    using CommentLookup = std::function<QString(const QString &device)>;
    // Every entry of the comment tables: a device name and its comment.
    using CommentEntries = std::function<QList<std::pair<QString, QString>>()>;

    // Boxes wait for the end of a tick through poll.
    CheckController(const Handlers &handlers, PollTimer &poll, const CheckSettings &settings,
                    const QString &folder, Clock &clock, Speaker &speaker, CommentLookup comment,
                    CommentEntries entries, QWidget *window, QObject *parent = nullptr);
    ~CheckController() override;

    CheckPage *page() const;
    // The check open or last closed; null before the first.
    const CheckSession *session() const { return m_check.get(); }
    // The handheld may pass, fail and skip points.
    bool handheldConfirms() const { return m_settings.handheld; }

    // PLC OPEN of station, which stands for identity.
    void opened(int station, const QString &identity);
    // PLC CLOSE: no station is read.
    void closed();
    // The open check waits for its own station to be read again.
    bool isPaused() const { return m_paused; }
    // The points of the open check, for the polling to read every tick.
    QList<WatchedDevice> watchedDevices() const;
    void tick(const PollTick &tick);
    void outputWritten(const QString &device, bool on, qint64 ms);
    void chattering(const QString &device);
    // The link state as the I/O tab shows it.
    void linkState(const QString &mark);
    // The reply to the handheld's OK, NG, NX or NP.
    QString confirm(const RequestAnswer &answer);
    // At start: a check the program did not close is offered to go on with.
    void offerResume();

    void start();
    void decide(PointStatus status);
    // A row of the table: the point decisions act on until it is decided.
    void choose(int point);
    void skip();
    void close();
    void retest();
    void exportReport();
    // The past check chosen in the list: read only when it was closed, else going on.
    void openPast();

Q_SIGNALS:
    // A check was resumed: its tab wants to be seen.
    void resumed();
    void watchChanged();

private:
    void open(std::unique_ptr<CheckSession> check, const QString &path, bool resume);
    void listPast();
    // Makes the check's file durable and tells of outputs nobody answered.
    void keep();
    void show(const QList<CheckEvent> &events);
    // A tick of the check's own station; anything else pauses it.
    bool isOwnStation(int station) const;
    void pause(const QString &why);
    void pauseClosed();
    QString confirmed(RemoteCommand command, const QString &remark);

    const Handlers &m_handlers;
    PollTimer &m_poll;
    CheckSettings m_settings;
    QString m_folder;
    Clock &m_clock;
    Speaker &m_speaker;
    CommentLookup m_comment;
    CommentEntries m_entries;
    QWidget *m_window;
    // The tab holds the page once it is shown; until then, and after the tab is gone, it is ours.
    QPointer<CheckPage> m_page;
    std::unique_ptr<CheckSession> m_check;
    std::unique_ptr<CheckFile> m_file; // none for a closed check opened from the list
    QList<PastCheck> m_past;
    QTimer m_timer;
    int m_station = 0;
    QString m_identity;
    bool m_stationOpen = false; // PLC OPEN and no PLC CLOSE since
    bool m_paused = false;
    QString m_cpu;
    MonitoredBlock m_block{QStringLiteral("X"), 0, true};
};
