#pragma once

#include "journal/journalstore.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

// What one read of a station's journal from its end gives: the newest rows for the view, and the rows
// since the station's last clean end for the offer to put back devices left changed by a crash.
struct JournalTail
{
    JournalStore rows; // the newest ones, in journal order
    // Rows with a cause of offerCauses since the last row with a cause of endCauses, that one included,
    // in journal order; every such row of the files when there is no clean end.
    QList<JournalRow> sinceCleanEnd;
    bool cleanEndFound = false;
    QStringList problems; // files that could not be read, with the reason
    bool cancelled = false;
};

struct JournalTailRequest
{
    int maxRows = 100'000;
    // The rows the offer looks at: what this program wrote, put back or left, and the sessions.
    QStringList offerCauses = {
        JournalCause::kManualInversion, JournalCause::kRemoteWrite,   JournalCause::kPulse,
        JournalCause::kRestore,         JournalCause::kRestoreFailed, JournalCause::kOverridden,
        JournalCause::kLeftChanged,     JournalCause::kPlcOpen,       JournalCause::kProgramStart};
    QStringList endCauses = {JournalCause::kProgramStop, JournalCause::kPlcClose};
};

// Reads the files (oldest first) from their end until it has the newest maxRows rows and has found
// the last clean end. cancel, when set, is looked at between records.
JournalTail readJournalTail(const QStringList &files, const JournalTailRequest &request = {},
                            const std::atomic_bool *cancel = nullptr);

// readJournalTail on a thread of its own, so that a large journal never holds the window: load()
// returns at once and loaded() follows on this object's thread.
class JournalLoader : public QObject
{
    Q_OBJECT

public:
    explicit JournalLoader(QObject *parent = nullptr);
    ~JournalLoader() override; // cancels a load under way and waits for its thread

    // A load under way is cancelled; only the last load is reported.
    void load(const QStringList &files, const JournalTailRequest &request = {});
    bool isLoading() const { return m_loading; }

Q_SIGNALS:
    void loaded(const std::shared_ptr<JournalTail> &tail);

private:
    void stop();

    std::thread m_thread;
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
    bool m_loading = false;
};
