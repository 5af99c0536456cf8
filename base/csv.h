#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// CSV as spreadsheets write and read it: a field is quoted when it holds a comma, a quote or a line
// break, with its quotes doubled; a record ends in CR LF (a lone LF is read too); a UTF-8 file begins
// with a byte-order mark, so a spreadsheet does not take it for the local code page.
//
// The files are opened in spreadsheets and their cells come partly from others (comments), so a cell
// that a spreadsheet would run as a formula (=, +, -, @, a tab or CR first) is written with an
// apostrophe in front; a cell that begins with an apostrophe gets one more, so reading takes exactly one
// off again and every text comes back as it was written.
namespace csv {

inline const QByteArray kByteOrderMark("\xEF\xBB\xBF");
inline const QString kRecordEnd = QStringLiteral("\r\n");

// One field as it is written.
QString field(const QString &text);
// The fields of one record joined, without the record's end.
QString record(const QStringList &fields);
// A field as it was before field() guarded it: one leading apostrophe taken off.
QString unguard(QStringView text);

// The fields of one record (no line break outside quotes), unguarded.
QStringList fields(QStringView line);

// Cuts text into records: a line break inside quotes belongs to its field. Each record is handed over
// as its line, without its end; empty lines are skipped. The callback returns false to stop.
template <typename Callback> void forEachRecord(QStringView text, Callback &&callback)
{
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size()) {
            const QChar c = text[i];
            if (c == u'"') quoted = !quoted;
            if (c != u'\n' || quoted) continue;
        }
        QStringView line = text.mid(start, i - start);
        if (line.endsWith(u'\r')) line.chop(1);
        start = i + 1;
        if (line.isEmpty()) continue;
        if (!callback(line)) return;
    }
}

// Bytes of a UTF-8 file without its byte-order mark, as text.
QString decodeUtf8(QByteArray bytes);

} // namespace csv
