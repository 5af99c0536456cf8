#include "journal/journalreader.h"

#include "base/csv.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kQuote = '"';

qint64 quotesIn(const char *from, const char *to)
{
    return std::count(from, to, kQuote);
}

// Reads exactly size bytes at offset, or fails.
bool readAt(int fd, char *into, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size_t(size), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= n;
        offset += n;
    }
    return true;
}

} // namespace

int openJournalFile(const QString &path, int flags, QString *problem)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        if (problem) {
            struct stat status
            {
            };
            if (error == ELOOP && ::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode))
                *problem = QStringLiteral("シンボリックリンクは開きません");
            else if (error == ENXIO)
                *problem = QStringLiteral("通常のファイルではありません");
            else
                *problem = QString::fromLocal8Bit(std::strerror(error));
        }
        return -1;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        if (problem) *problem = QStringLiteral("通常のファイルではありません");
        return -1;
    }
    return fd;
}

namespace {

int digits(QByteArrayView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "2026-12-16T01:02:03.456Z", as the journal writes it.
QDateTime parseUtc(QByteArrayView text)
{
    if (text.size() == 24 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && text[19] == '.' && text[23] == 'Z') {
        const QDate date(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
        const QTime time(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2), digits(text, 20, 3));
        if (date.isValid() && time.isValid()) return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

} // namespace

std::optional<JournalRow> parseJournalRecord(QByteArrayView record)
{
    while (!record.isEmpty() && (record.back() == '\n' || record.back() == '\r'))
        record.chop(1);
    if (record.isEmpty()) return std::nullopt;
    if (record.contains('"')) return parseJournalLine(QString::fromUtf8(record));
    // Most rows have no quoted field: cut at the commas without building the line first.
    constexpr int kColumns = 10;
    QByteArrayView fields[kColumns];
    int count = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= record.size(); ++i) {
        if (i < record.size() && record[i] != ',') continue;
        if (count == kColumns) return std::nullopt;
        fields[count++] = record.sliced(start, i - start);
        start = i + 1;
    }
    if (count != kColumns) return std::nullopt;
    JournalRow row;
    bool ok = false;
    row.sequence = fields[0].toLongLong(&ok);
    if (!ok) return std::nullopt;
    row.utc = parseUtc(fields[1]);
    if (!row.utc.isValid()) return std::nullopt;
    row.station = fields[3].toInt(&ok);
    if (!ok) return std::nullopt;
    const auto text = [](QByteArrayView field) { return csv::unguard(QString::fromUtf8(field)); };
    row.device = text(fields[4]);
    row.oldValue = text(fields[5]);
    row.newValue = text(fields[6]);
    row.source = text(fields[7]);
    row.cause = text(fields[8]);
    row.comment = text(fields[9]);
    return row;
}

QByteArrayView journalRecordCause(QByteArrayView record)
{
    // sequence, utc, local time, station, device, old, new, source, cause: the ninth field.
    constexpr int kCauseField = 8;
    int field = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (c == kQuote || c == '\n') return {};
        if (c != ',') continue;
        if (field == kCauseField) {
            const QByteArrayView cause = record.sliced(start, i - start);
            return cause.startsWith('\'') ? QByteArrayView() : cause;
        }
        ++field;
        start = i + 1;
    }
    return {};
}

BackwardScan::BackwardScan(int fd, qint64 size, qint64 blockBytes)
    : m_fd(fd), m_size(size), m_blockBytes(std::max<qint64>(blockBytes, 64)), m_bufStart(size), m_end(size)
{
    char head[3];
    if (size >= 3 && readAt(fd, head, 3, 0) && QByteArrayView(head, 3) == csv::kByteOrderMark)
        m_dataStart = 3;
}

bool BackwardScan::loadMore()
{
    if (m_bufStart <= 0) return false;
    const qint64 n = std::min(m_blockBytes, m_bufStart);
    QByteArray bytes(n + (m_end - m_bufStart), Qt::Uninitialized);
    if (!readAt(m_fd, bytes.data(), n, m_bufStart - n)) {
        m_failed = true;
        return false;
    }
    std::memcpy(bytes.data() + n, m_buf.constData(), size_t(m_end - m_bufStart));
    m_buf = std::move(bytes);
    m_bufStart -= n;
    return true;
}

bool BackwardScan::isRecordStart(qint64 offset) const
{
    // Digits, a comma, then the year and its dash: "17,2026-".
    const char *p = at(offset);
    const char *end = at(m_end);
    const char *digits = p;
    while (p < end && p - digits < 19 && *p >= '0' && *p <= '9')
        ++p;
    if (p == digits || end - p < 6 || *p != ',') return false;
    for (int i = 1; i <= 4; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return p[5] == '-';
}

std::optional<qint64> BackwardScan::findStart()
{
    // A record ends at m_end; it starts at a line start with a record's beginning after which its quotes
    // pair up. A line break inside a quoted comment has an odd number of quotes after it, up to the
    // record's end; so has every line start before a record that was cut short inside quotes, so none
    // is found within the longest record and the nearest line start with a record's beginning is
    // taken: the caller passes over what follows it.
    qint64 hi = m_end - 1; // the record's own line break is not its start
    if (hi < m_bufStart && !loadMore()) return std::nullopt;
    qint64 quotes = *at(hi) == kQuote ? 1 : 0;
    std::optional<qint64> nearest;
    for (;;) {
        const auto *lineEnd =
            static_cast<const char *>(::memrchr(at(m_bufStart), '\n', size_t(hi - m_bufStart)));
        qint64 start;
        if (lineEnd) {
            const qint64 lineEndAt = m_bufStart + (lineEnd - at(m_bufStart));
            quotes += quotesIn(lineEnd + 1, at(hi));
            hi = lineEndAt;
            start = lineEndAt + 1;
        } else {
            quotes += quotesIn(at(m_bufStart), at(hi));
            hi = m_bufStart;
            if (loadMore()) continue;
            if (m_failed) return std::nullopt;
            start = m_dataStart; // the file's beginning
        }
        const bool recordStart = start < m_end && isRecordStart(start);
        if (recordStart && (m_lost || quotes % 2 == 0)) {
            m_lost = false;
            return start;
        }
        if (lineEnd && !recordStart && quotes % 2 == 0 && !nearest) {
            // Whole lines, since no line break inside quotes has an even number after it, but no record.
            // (After a record cut short inside quotes the count is off by one: not so there.)
            m_end = start;
            quotes = 0;
            nearest.reset();
            continue;
        }
        if (recordStart && !nearest) nearest = start;
        if (m_lost) {
            // Lines that begin no record are passed over until one does.
            m_end = start;
            quotes = 0;
        }
        if (!lineEnd || m_end - hi > kMaxRecordBytes) {
            if (nearest) return nearest;
            if (!lineEnd) {
                m_end = m_dataStart; // the header, or nothing that is a record
                return std::nullopt;
            }
            m_lost = true;
            m_end = start;
            quotes = 0;
        }
    }
}

bool BackwardScan::dropUnendedLine()
{
    // Every record ends with a line break: a last line without one was cut short.
    while (m_end > m_dataStart) {
        if (m_end - 1 < m_bufStart && !loadMore()) return false;
        const qint64 from = std::max(m_bufStart, m_dataStart);
        const auto *lineEnd = static_cast<const char *>(::memrchr(at(from), '\n', size_t(m_end - from)));
        if (lineEnd) {
            m_end = from + (lineEnd - at(from)) + 1;
            return true;
        }
        if (m_bufStart <= m_dataStart) {
            m_end = m_dataStart;
            return true;
        }
        if (m_end - m_bufStart > kMaxRecordBytes) m_end = m_bufStart; // no line at all: passed over
        if (!loadMore()) return false;
    }
    return true;
}

std::optional<BackwardScan::Record> BackwardScan::next()
{
    if (m_failed) return std::nullopt;
    if (!m_tailChecked) {
        m_tailChecked = true;
        if (!dropUnendedLine()) return std::nullopt;
    }
    while (m_end > m_dataStart) {
        // The record handed out last, or passed over, is no longer needed.
        m_buf.truncate(m_end - m_bufStart);
        const std::optional<qint64> start = findStart();
        if (!start) return std::nullopt;
        const qint64 end = m_end;
        m_end = *start;
        const char *bytes = at(*start);
        const qint64 size = end - *start;
        if (size <= kMaxRecordBytes && bytes[size - 1] == '\n' && quotesIn(bytes, bytes + size) % 2 == 0)
            return Record{*start, end, QByteArrayView(bytes, size)};
    }
    return std::nullopt;
}

qint64 endOfLastWholeLine(int fd, qint64 size)
{
    BackwardScan scan(fd, size);
    if (const auto last = scan.next()) return last->end;
    // No record: the header line, when there is one.
    QByteArray head(std::min<qint64>(size, 4096), Qt::Uninitialized);
    if (!readAt(fd, head.data(), head.size(), 0)) return 0;
    const qsizetype lineEnd = head.indexOf('\n');
    return lineEnd < 0 || head.left(lineEnd).count(kQuote) % 2 ? 0 : lineEnd + 1;
}

JournalBackwardReader::JournalBackwardReader(QStringList files)
{
    std::reverse(files.begin(), files.end());
    m_files = std::move(files);
}

JournalBackwardReader::~JournalBackwardReader()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool JournalBackwardReader::openNext()
{
    m_scan.reset();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    while (!m_files.isEmpty()) {
        const QString path = m_files.takeFirst();
        QString problem;
        m_fd = openJournalFile(path, O_RDONLY, &problem);
        struct stat status
        {
        };
        if (m_fd >= 0 && ::fstat(m_fd, &status) == 0) {
            m_scan = std::make_unique<BackwardScan>(m_fd, qint64(status.st_size));
            return true;
        }
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_problems << QStringLiteral("%1: %2").arg(path, problem);
    }
    return false;
}

std::optional<QByteArrayView> JournalBackwardReader::nextRecord()
{
    for (;;) {
        if (!m_scan && !openNext()) return std::nullopt;
        if (const auto record = m_scan->next()) return record->bytes;
        m_scan.reset();
    }
}

std::optional<JournalRow> JournalBackwardReader::next()
{
    while (const auto record = nextRecord())
        if (auto row = parseJournalRecord(*record)) return row;
    return std::nullopt;
}

bool forEachJournalRecord(const QStringList &files, const std::function<bool(QByteArrayView)> &record,
                          const std::function<bool(qint64, qint64)> &progress, QStringList *problems)
{
    constexpr qint64 kChunk = 1 << 20;
    qint64 total = 0;
    for (const QString &path : files)
        total += QFileInfo(path).size();
    qint64 done = 0;
    for (const QString &path : files) {
        QString problem;
        const int fd = openJournalFile(path, O_RDONLY, &problem);
        if (fd < 0) {
            if (problems) *problems << QStringLiteral("%1: %2").arg(path, problem);
            continue;
        }
        QByteArray text;       // from the start of a record not yet ended
        qsizetype scanned = 0; // of text
        qint64 quotes = 0;     // in text up to scanned
        bool skipping = false; // through a record longer than any: to the next line
        bool first = true;
        bool stopped = false;
        for (;;) {
            const qsizetype kept = text.size();
            text.resize(kept + kChunk);
            ssize_t n;
            do
                n = ::read(fd, text.data() + kept, size_t(kChunk));
            while (n < 0 && errno == EINTR);
            text.truncate(kept + std::max<ssize_t>(n, 0));
            if (n <= 0) {
                if (n < 0 && problems)
                    *problems << QStringLiteral("%1: %2").arg(path,
                                                              QString::fromLocal8Bit(std::strerror(errno)));
                break; // what is left was cut short
            }
            done += n;
            if (first && text.startsWith(csv::kByteOrderMark)) {
                text.remove(0, csv::kByteOrderMark.size());
            }
            first = false;
            qsizetype start = 0;
            for (;;) {
                const qsizetype lineEnd = text.indexOf('\n', scanned);
                if (lineEnd < 0) {
                    quotes += quotesIn(text.constData() + scanned, text.constData() + text.size());
                    scanned = text.size();
                    break;
                }
                quotes += quotesIn(text.constData() + scanned, text.constData() + lineEnd);
                scanned = lineEnd + 1;
                if (skipping) {
                    skipping = false;
                } else if (quotes % 2) {
                    continue; // a line break inside quotes
                } else if (!record(QByteArrayView(text.constData() + start, scanned - start))) {
                    stopped = true;
                    break;
                }
                start = scanned;
                quotes = 0;
            }
            if (stopped) break;
            text.remove(0, start);
            scanned -= start;
            if (text.size() > BackwardScan::kMaxRecordBytes) {
                text.clear();
                scanned = 0;
                quotes = 0;
                skipping = true;
            }
            if (progress && !progress(done, total)) {
                stopped = true;
                break;
            }
        }
        ::close(fd);
        if (stopped) return false;
    }
    return true;
}
