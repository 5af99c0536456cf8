#pragma once

#include "journal/journal.h"
#include "monitoring/chatterwatch.h"
#include "monitoring/datastate.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

class Clock;
class DataStateView;
class Handlers;
class JournalPage;
class PollTimer;
class QLabel;
class QWidget;
class Speaker;
class StringGrid;
struct PollTick;

// The record of what the window sees and does: how fresh the block's values are (shown on the I/O page),
// the link lost and back, and the journal rows of every change, with its tab. Only a read the program
// asked for and did not get counts against the link: time spent speaking or in a question does not.
// The first good read after PLC OPEN or a reconnect is where things stand (one "first read" row), not a
// change. Told of ticks, the PLC session and the rows other features want written; it answers with
// signals.
class JournalFeed : public QObject
{
    Q_OBJECT

public:
    using CommentLookup = std::function<QString(const QString &device)>;

    struct Where
    {
        QWidget *largeDisplay; // the data state's mark sits on its corner
        QLabel *heartbeat;
        StringGrid *bitMap;
    };

    // Boxes wait for the end of a tick through poll.
    JournalFeed(const Handlers &handlers, PollTimer &poll, std::unique_ptr<Journal> journal, Clock &clock,
                Speaker &speaker, CommentLookup comment, const Where &where, QObject *parent = nullptr);
    ~JournalFeed() override;

    JournalPage *page() const;
    void setChatterRule(const ChatterWatch::Rule &rule) { m_chatter.setRule(rule); }
    DataState state() const;

    // PLC OPEN of station, which stands for identity: status 0 opened it. The station's rows are read
    // for the tab.
    void opened(int station, int status, std::chrono::milliseconds timeout, const QString &identity);
    // PLC CLOSE.
    void closed();
    // The window closes.
    void programStopping();
    void tick(const PollTick &tick);
    void blockSelected(const QString &before, const QString &after, const QString &source);
    void record(const JournalEntry &entry);

Q_SIGNALS:
    void linkLost();
    void linkBack();
    // The mark of the data state as the I/O tab shows it ("通信断"), each time it changes; empty while
    // the values are current.
    void linkShown(const QString &mark);
    void chattering(const QString &device);
    // After the first successful PLC OPEN of a station in this run, once its journal is read: the rows
    // since its last clean end and what the station stands for.
    void stationOpened(int station, const QList<JournalRow> &rows, const QString &identity);
    // The operator chose a device in the tab.
    void deviceChosen(const QString &device);

private:
    void updateState();
    void keep();
    void recordChange(const QString &device, qint32 before, qint32 after, bool afterGap, qint64 ms);
    void recordFirstRead(const PollTick &tick, bool everyWord);
    void write(const QString &device, const QString &before, const QString &after, const QString &source,
               const QString &cause, const QString &comment = {});

    struct Written
    {
        QString value;
        qint64 ms;
    };

    const Handlers &m_handlers;
    PollTimer &m_poll;
    std::unique_ptr<Journal> m_journal;
    Clock &m_clock;
    Speaker &m_speaker;
    CommentLookup m_comment;
    // The tab holds the page once it is shown; until then, and after the tab is gone, it is the feed's.
    QPointer<JournalPage> m_page;
    QString m_mark;
    std::unique_ptr<DataStateView> m_view;
    DataFreshness m_freshness;
    ChatterWatch m_chatter;
    QTimer m_timer;
    bool m_wasCurrent = false;
    bool m_lost = false;
    bool m_reconnecting = false;
    bool m_openRowDue = false;
    QString m_identity;
    QSet<int> m_openedStations;
    QSet<int> m_startedStations;
    int m_offerDue = -1; // the station whose rows are to be handed on once read
    QHash<QString, Written> m_written;
};
