#include "journal/journalloader.h"

#include "journal/journalreader.h"

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

JournalTail readJournalTail(const QStringList &files, const JournalTailRequest &request,
                            const std::atomic_bool *cancel)
{
    JournalTail tail;
    JournalBackwardReader reader(files);
    QList<QByteArray> offer, end;
    for (const QString &c : request.offerCauses)
        offer << c.toUtf8();
    for (const QString &c : request.endCauses)
        end << c.toUtf8();
    const auto among = [](const QList<QByteArray> &causes, QByteArrayView cause) {
        return std::any_of(causes.cbegin(), causes.cend(),
                           [cause](const QByteArray &c) { return c == cause; });
    };
    const size_t maxRows = size_t(std::max(0, request.maxRows));
    while (tail.rows.size() < maxRows || !tail.cleanEndFound) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            tail.cancelled = true;
            break;
        }
        const std::optional<QByteArrayView> record = reader.nextRecord();
        if (!record) break;
        const bool forView = tail.rows.size() < maxRows;
        bool forOffer = !tail.cleanEndFound;
        if (forOffer && !forView) {
            // Past the view's rows most records are the polling's: told by their cause alone.
            const QByteArrayView cause = journalRecordCause(*record);
            if (!cause.isEmpty() && !among(offer, cause) && !among(end, cause)) forOffer = false;
        }
        if (!forView && !forOffer) continue;
        const std::optional<JournalRow> row = parseJournalRecord(*record);
        if (!row) continue;
        if (forView) tail.rows.append(*row);
        if (forOffer) {
            const QByteArray cause = row->cause.toUtf8();
            if (among(end, cause)) tail.cleanEndFound = true;
            if (tail.cleanEndFound || among(offer, cause)) tail.sinceCleanEnd.append(*row);
        }
    }
    tail.rows.reverse();
    std::reverse(tail.sinceCleanEnd.begin(), tail.sinceCleanEnd.end());
    tail.problems = reader.problems();
    return tail;
}

JournalLoader::JournalLoader(QObject *parent) : QObject(parent) {}

JournalLoader::~JournalLoader()
{
    stop();
}

void JournalLoader::stop()
{
    if (m_cancel) m_cancel->store(true);
    if (m_thread.joinable()) m_thread.join();
    m_cancel.reset();
    m_loading = false;
}

void JournalLoader::load(const QStringList &files, const JournalTailRequest &request)
{
    stop();
    const quint64 generation = ++m_generation;
    m_cancel = std::make_shared<std::atomic_bool>(false);
    m_loading = true;
    m_thread = std::thread([this, files, request, generation, cancel = m_cancel] {
        // Behind the window's thread, which must paint and poll meanwhile.
        ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10);
        auto tail = std::make_shared<JournalTail>(readJournalTail(files, request, cancel.get()));
        if (cancel->load()) return;
        QMetaObject::invokeMethod(
            this,
            [this, tail, generation] {
                if (generation != m_generation) return;
                m_loading = false;
                Q_EMIT loaded(tail);
            },
            Qt::QueuedConnection);
    });
}
