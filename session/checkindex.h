#pragma once

#include "session/checksession.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// What a list of past checks shows of one check, without reading the whole of its file.
struct CheckSummary
{
    QString path;
    CheckInfo info; // as recorded last: a closed check has its closing time
    int points = 0;
    struct Counts
    {
        int passed = 0;
        int failed = 0;
        int notApplicable = 0;
        int undecided = 0;
        bool operator==(const Counts &) const = default;
    };
    // Known once the whole file was read (counts()), and from then on kept in the index.
    std::optional<Counts> counts;

    bool isClosed() const { return info.closed.isValid(); }
};

// The checks in a folder. Of a file not seen before only its first line (what the check is) and its
// last (a closed check ends with its closing) are read; the rest is read on demand. What was learnt is
// kept in a hidden file in the folder, so a start reads nothing of a check that did not change since.
// Files that are no readable check are left out.
class CheckIndex
{
public:
    explicit CheckIndex(const QString &folder);
    ~CheckIndex();
    CheckIndex(const CheckIndex &) = delete;
    CheckIndex &operator=(const CheckIndex &) = delete;

    // Every check in the folder, newest file first.
    QList<CheckSummary> checks();
    // The files of checks that were never closed, newest first.
    QStringList openChecks();
    // The summary of the check in path with its counts, reading the whole file when they are not known.
    // Throws Error when it is no check's file.
    CheckSummary withCounts(const QString &path);

    static CheckSummary::Counts countsOf(const QList<CheckPoint> &points);
    QString indexPath() const;

private:
    struct Entry
    {
        qint64 size = -1;
        qint64 modified = 0;
        CheckSummary summary;
    };
    Entry entryFor(const QString &path, qint64 size, qint64 modified);
    void loadIndex();
    void saveIndex();

    QString m_folder;
    QHash<QString, Entry> m_entries; // by file name
    bool m_loaded = false;
    bool m_dirty = false;
};
