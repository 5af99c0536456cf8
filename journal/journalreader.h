#pragma once

#include "journal/journalrow.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Reading the journal's files a block at a time: forward for an export, backward from the end for the
// newest rows. A record is one CSV line of journalLine, its line break included; a comment may hold line
// breaks of its own inside quotes. Memory stays within a block and the longest record, however large the
// files; a record longer than kMaxRecordBytes is skipped.

// Opens a journal file: a regular file only, never through a symbolic link and never waiting for a
// FIFO's other end. flags as for open(2). -1 with the reason, for the operator, when it cannot.
int openJournalFile(const QString &path, int flags, QString *problem);

// A record's bytes as a row; none for the header line or anything else.
std::optional<JournalRow> parseJournalRecord(QByteArrayView record);
// A record's cause field, found without parsing the rest; empty when it cannot be told that way.
QByteArrayView journalRecordCause(QByteArrayView record);

// The records of one open file from its end, newest first. A last record that was cut short (a crash
// while it was written) is passed over.
class BackwardScan
{
public:
    static constexpr qint64 kMaxRecordBytes = 1 << 20;

    BackwardScan(int fd, qint64 size, qint64 blockBytes = 256 * 1024);

    struct Record
    {
        qint64 start;
        qint64 end;
        QByteArrayView bytes; // valid until the next call
    };
    // None at the file's beginning, or when the file cannot be read (failed() then).
    std::optional<Record> next();
    bool failed() const { return m_failed; }
    // Bytes from the end that have been read so far.
    qint64 bytesRead() const { return m_size - m_bufStart; }

private:
    bool loadMore();
    bool dropUnendedLine();
    std::optional<qint64> findStart();
    bool isRecordStart(qint64 offset) const;
    const char *at(qint64 offset) const { return m_buf.constData() + (offset - m_bufStart); }

    int m_fd;
    qint64 m_size;
    qint64 m_blockBytes;
    QByteArray m_buf; // the bytes [m_bufStart, m_end) of the file
    qint64 m_bufStart;
    qint64 m_end;           // where the next record to find ends
    qint64 m_dataStart = 0; // past a byte-order mark
    bool m_lost = false;    // no record start within the longest record: the next one is taken
    bool m_tailChecked = false;
    bool m_failed = false;
};

// Where the last whole line of a journal file ends (a record or the header): what lies beyond it was
// cut short by a crash while it was written.
qint64 endOfLastWholeLine(int fd, qint64 size);

// The records of a station's files (oldest first, as Journal::stationFiles gives them) from the newest.
class JournalBackwardReader
{
public:
    explicit JournalBackwardReader(QStringList files);
    ~JournalBackwardReader();
    JournalBackwardReader(const JournalBackwardReader &) = delete;
    JournalBackwardReader &operator=(const JournalBackwardReader &) = delete;

    // The next older record's bytes, valid until the next call; none past the oldest file's beginning.
    std::optional<QByteArrayView> nextRecord();
    // The next older row, passing over anything that is none.
    std::optional<JournalRow> next();

    // Files that could not be read, each with its reason; they are passed over.
    const QStringList &problems() const { return m_problems; }

private:
    bool openNext();

    QStringList m_files; // newest first, those left
    int m_fd = -1;
    std::unique_ptr<BackwardScan> m_scan;
    QStringList m_problems;
};

// Every record of the files in journal order, oldest first: record(bytes) returns false to stop;
// progress(bytes done, bytes in all) returns false to cancel. True when every file was read through.
bool forEachJournalRecord(const QStringList &files, const std::function<bool(QByteArrayView)> &record,
                          const std::function<bool(qint64, qint64)> &progress = {},
                          QStringList *problems = nullptr);
