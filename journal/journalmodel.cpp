#include "journal/journalmodel.h"

#include "base/error.h"

#include <QSaveFile>

bool JournalFilter::matches(const JournalRow &row) const
{
    if (!source.isEmpty() && row.source != source) return false;
    if (!device.isEmpty() && !row.device.startsWith(device, Qt::CaseInsensitive)) return false;
    if (from.isValid() && row.utc < from) return false;
    if (to.isValid() && row.utc > to) return false;
    if (text.isEmpty()) return true;
    for (const QString *field :
         {&row.device, &row.oldValue, &row.newValue, &row.source, &row.cause, &row.comment})
        if (field->contains(text, Qt::CaseInsensitive)) return true;
    return false;
}

int JournalModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int JournalModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    const JournalRow &row = shownRow(index.row());
    switch (index.column()) {
    case Sequence:
        return row.sequence;
    case Utc:
        return row.utc.toString(Qt::ISODateWithMs);
    case LocalTime:
        return row.utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case Station:
        return row.station;
    case Device:
        return row.device;
    case Old:
        return row.oldValue;
    case New:
        return row.newValue;
    case Source:
        return row.source;
    case Cause:
        return row.cause;
    case Comment:
        return row.comment;
    default:
        return {};
    }
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList names = {QStringLiteral("番号"),     QStringLiteral("UTC"),
                                      QStringLiteral("時刻"),     QStringLiteral("局"),
                                      QStringLiteral("デバイス"), QStringLiteral("旧"),
                                      QStringLiteral("新"),       QStringLiteral("発生元"),
                                      QStringLiteral("原因"),     QStringLiteral("コメント")};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return names.value(section);
}

void JournalModel::setRows(QList<JournalRow> rows)
{
    const qsizetype skipped = std::max<qsizetype>(0, rows.size() - kMaxRows);
    beginResetModel();
    m_rows.assign(std::make_move_iterator(rows.begin() + skipped), std::make_move_iterator(rows.end()));
    refilter();
    endResetModel();
}

void JournalModel::refilter()
{
    m_shown.clear();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_filter.matches(m_rows[i])) m_shown.push_back(int(i));
}

void JournalModel::append(const JournalRow &row)
{
    // A window left running for weeks keeps the newest rows only; the files keep them all.
    if (m_rows.size() >= size_t(kMaxRows)) {
        beginResetModel();
        m_rows.erase(m_rows.begin(), m_rows.begin() + kMaxRows / 10);
        refilter();
        endResetModel();
    }
    m_rows.push_back(row);
    if (!m_filter.matches(row)) return;
    beginInsertRows({}, int(m_shown.size()), int(m_shown.size()));
    m_shown.push_back(int(m_rows.size() - 1));
    endInsertRows();
}

void JournalModel::setFilter(const JournalFilter &filter)
{
    beginResetModel();
    m_filter = filter;
    refilter();
    endResetModel();
}

QList<JournalRow> JournalModel::shownRows() const
{
    QList<JournalRow> rows;
    rows.reserve(qsizetype(m_shown.size()));
    for (const int i : m_shown)
        rows.append(m_rows[size_t(i)]);
    return rows;
}

QByteArray journalCsv(const QList<JournalRow> &rows)
{
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += journalHeader().toUtf8() + "\r\n";
    for (const JournalRow &row : rows)
        bytes += journalLine(row).toUtf8() + "\r\n";
    return bytes;
}

void exportJournal(const QString &path, const QList<JournalRow> &rows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(journalCsv(rows)) < 0 || !file.commit())
        throw Error(QStringLiteral("ジャーナルを書き出せません: %1: %2").arg(path, file.errorString()));
}
