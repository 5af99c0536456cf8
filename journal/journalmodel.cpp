#include "journal/journalmodel.h"

#include "base/csv.h"
#include "base/error.h"
#include "journal/journallabels.h"
#include "journal/journalreader.h"
#include "journal/localzone.h"
#include "numbering/numbering.h"

#include <QSaveFile>

bool JournalFilter::deviceMatches(const QString &name) const
{
    if (device.isEmpty()) return true;
    if (const auto wanted = parseBitDevice(device, fx)) {
        const auto found = parseBitDevice(name, fx);
        return found && *found == *wanted;
    }
    return name.startsWith(device.trimmed(), Qt::CaseInsensitive);
}

bool JournalFilter::textMatches(const QString &field) const
{
    if (text.isEmpty() || field.contains(text, Qt::CaseInsensitive)) return true;
    for (const QString &shown : {causeLabel(field), sourceLabel(field), reasonLabel(field)})
        if (shown != field && shown.contains(text, Qt::CaseInsensitive)) return true;
    return false;
}

bool JournalFilter::matches(const JournalRow &row) const
{
    if (!source.isEmpty() && row.source != source) return false;
    if (!deviceMatches(row.device)) return false;
    if (from.isValid() && row.utc < from) return false;
    if (to.isValid() && row.utc > to) return false;
    for (const QString *field :
         {&row.device, &row.oldValue, &row.newValue, &row.source, &row.cause, &row.comment})
        if (textMatches(*field)) return true;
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
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const JournalRow row = shownRow(index.row());
    const bool tip = role == Qt::ToolTipRole;
    switch (index.column()) {
    case Sequence:
        return tip ? QVariant() : QVariant(row.sequence);
    case Utc:
        return row.utc.toString(Qt::ISODateWithMs);
    case LocalTime: {
        const QDateTime local = LocalZone::ofThisThread().local(row.utc);
        return local.toString(tip ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                  : QStringLiteral("HH:mm:ss.zzz"));
    }
    case Station:
        return tip ? QVariant() : QVariant(row.station);
    case Device:
        return row.device;
    case Old:
        return row.oldValue;
    case New:
        return row.newValue;
    case Source:
        return tip ? row.source : sourceLabel(row.source);
    case Cause:
        return tip ? row.cause : causeLabel(row.cause);
    case Comment:
        return commentLabel(row.cause, row.comment);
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

void JournalModel::setRows(const QList<JournalRow> &rows)
{
    JournalStore store;
    for (qsizetype i = std::max<qsizetype>(0, rows.size() - kMaxRows); i < rows.size(); ++i)
        store.append(rows[i]);
    beginResetModel();
    m_store = std::move(store);
    refilter();
    endResetModel();
}

void JournalModel::adoptLoaded(JournalStore loaded)
{
    const qint64 last = loaded.lastSequence();
    for (size_t i = 0; i < m_store.size(); ++i)
        if (m_store.at(i).sequence > last) loaded.append(m_store.row(i));
    beginResetModel();
    m_store = std::move(loaded);
    if (m_store.size() > size_t(kMaxRows)) m_store.dropOldest(m_store.size() - size_t(kMaxRows));
    refilter();
    endResetModel();
}

void JournalModel::clear()
{
    beginResetModel();
    m_store.clear();
    m_shown.clear();
    endResetModel();
}

void JournalModel::refilter()
{
    // Each text is tested once, however many rows hold it.
    const JournalFilter &f = m_filter;
    const std::vector<QString> &texts = m_store.texts();
    std::vector<char> source(texts.size()), device(texts.size()), text(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        source[i] = f.source.isEmpty() || texts[i] == f.source;
        device[i] = f.deviceMatches(texts[i]);
        text[i] = f.textMatches(texts[i]);
    }
    const qint64 from = f.from.isValid() ? f.from.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 to = f.to.isValid() ? f.to.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    m_shown.clear();
    for (size_t i = 0; i < m_store.size(); ++i) {
        const JournalStore::Row &row = m_store.at(i);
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
    if (m_store.size() >= size_t(kMaxRows)) {
        beginResetModel();
        m_store.dropOldest(kMaxRows / 10);
        refilter();
        endResetModel();
    }
    m_store.append(row);
    if (!m_filter.matches(row)) return;
    beginInsertRows({}, int(m_shown.size()), int(m_shown.size()));
    m_shown.push_back(int(m_store.size() - 1));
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
        rows.append(m_store.row(size_t(i)));
    return rows;
}

std::optional<qint64> exportJournal(const QStringList &files, const JournalFilter &filter,
                                    const QString &path, const std::function<bool(qint64, qint64)> &progress)
{
    QSaveFile file(path);
    const auto fail = [&] {
        throw Error(QStringLiteral("ジャーナルを書き出せません: %1: %2").arg(path, file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly)) fail();
    QByteArray out = csv::kByteOrderMark + journalHeader().toUtf8() + "\r\n";
    qint64 rows = 0;
    bool writeFailed = false;
    const bool whole = forEachJournalRecord(
        files,
        [&](QByteArrayView record) {
            const std::optional<JournalRow> row = parseJournalRecord(record);
            if (!row || !filter.matches(*row)) return true;
            out += journalLine(*row).toUtf8() + "\r\n";
            ++rows;
            if (out.size() >= (1 << 20)) {
                writeFailed = file.write(out) != out.size();
                out.clear();
            }
            return !writeFailed;
        },
        progress);
    if (writeFailed) fail();
    if (!whole) {
        file.cancelWriting();
        return std::nullopt;
    }
    if (file.write(out) != out.size() || !file.commit()) fail();
    return rows;
}
