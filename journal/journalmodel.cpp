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
    const JournalRow row = shownRow(index.row());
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
    m_rows.clear();
    m_texts.clear();
    m_textIndex.clear();
    m_rows.reserve(size_t(rows.size() - skipped));
    for (qsizetype i = skipped; i < rows.size(); ++i)
        m_rows.push_back(compact(rows[i]));
    rows.clear();
    refilter();
    endResetModel();
}

quint32 JournalModel::intern(const QString &text)
{
    const auto found = m_textIndex.constFind(text);
    if (found != m_textIndex.cend()) return *found;
    const auto index = quint32(m_texts.size());
    m_texts.push_back(text);
    m_textIndex.insert(text, index);
    return index;
}

JournalModel::Row JournalModel::compact(const JournalRow &row)
{
    return {row.sequence,         row.utc.isValid() ? row.utc.toMSecsSinceEpoch() : kNoTime,
            row.station,          intern(row.device),
            intern(row.oldValue), intern(row.newValue),
            intern(row.source),   intern(row.cause),
            intern(row.comment)};
}

JournalRow JournalModel::expand(const Row &row) const
{
    JournalRow full;
    full.sequence = row.sequence;
    if (row.utcMs != kNoTime) full.utc = QDateTime::fromMSecsSinceEpoch(row.utcMs, Qt::UTC);
    full.station = row.station;
    full.device = m_texts[row.device];
    full.oldValue = m_texts[row.oldValue];
    full.newValue = m_texts[row.newValue];
    full.source = m_texts[row.source];
    full.cause = m_texts[row.cause];
    full.comment = m_texts[row.comment];
    return full;
}

void JournalModel::recompactTexts()
{
    std::vector<QString> texts = std::move(m_texts);
    m_texts.clear();
    m_textIndex.clear();
    for (Row &row : m_rows)
        for (quint32 *text :
             {&row.device, &row.oldValue, &row.newValue, &row.source, &row.cause, &row.comment})
            *text = intern(texts[*text]);
}

void JournalModel::refilter()
{
    // Each text is tested once, however many rows hold it.
    const JournalFilter &f = m_filter;
    std::vector<char> source(m_texts.size()), device(m_texts.size()), text(m_texts.size());
    for (size_t i = 0; i < m_texts.size(); ++i) {
        source[i] = f.source.isEmpty() || m_texts[i] == f.source;
        device[i] = f.device.isEmpty() || m_texts[i].startsWith(f.device, Qt::CaseInsensitive);
        text[i] = f.text.isEmpty() || m_texts[i].contains(f.text, Qt::CaseInsensitive);
    }
    const qint64 from = f.from.isValid() ? f.from.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 to = f.to.isValid() ? f.to.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    m_shown.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        if (!source[row.source] || !device[row.device]) continue;
        if (row.utcMs < from || row.utcMs > to) continue;
        if (text[row.device] || text[row.oldValue] || text[row.newValue] || text[row.source] ||
            text[row.cause] || text[row.comment])
            m_shown.push_back(int(i));
    }
}

void JournalModel::append(const JournalRow &row)
{
    // A window left running for weeks keeps the newest rows only; the files keep them all.
    if (m_rows.size() >= size_t(kMaxRows)) {
        beginResetModel();
        m_rows.erase(m_rows.begin(), m_rows.begin() + kMaxRows / 10);
        recompactTexts();
        refilter();
        endResetModel();
    }
    m_rows.push_back(compact(row));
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
        rows.append(expand(m_rows[size_t(i)]));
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
