#include "comments/clipboardkeys.h"

#include "base/error.h"

#include <algorithm>

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

void copyBlock(const CommentTableModel &model, const CellBlock &block, const TextClipboard &clipboard)
{
    if (!clipboard.write(blockText(model, block)))
        throw Error(QStringLiteral("クリップボードに書き込めません"));
}

} // namespace

QString blockText(const CommentTableModel &table, const CellBlock &block)
{
    qsizetype length = 0;
    for (int r = block.top; r <= block.bottom; ++r)
        for (int c = block.left; c <= block.right; ++c)
            length += table.cellView(r, c).size() + 2;
    QString text;
    text.reserve(length);
    for (int r = block.top; r <= block.bottom; ++r) {
        for (int c = block.left; c <= block.right; ++c) {
            text += table.cellView(r, c);
            if (c < block.right)
                text += u'\t';
            else
                text += kLineEnd;
        }
    }
    return text;
}

QList<CellEdit> pasteEdits(const QString &text, const CellBlock &block, int rowCountWithHeader)
{
    // Spreadsheets copy CR LF lines, editors and other programs LF lines.
    QList<QStringView> lines;
    const QStringView all(text);
    for (qsizetype from = 0; from < all.size();) {
        const qsizetype lf = all.indexOf(u'\n', from);
        if (lf < 0) {
            lines.append(all.sliced(from));
            break;
        }
        QStringView line = all.sliced(from, lf - from);
        if (line.endsWith(u'\r')) line.chop(1);
        lines.append(line);
        from = lf + 1;
    }
    QList<CellEdit> edits;
    const qsizetype count = lines.size();
    if (count == 0) return edits;
    const int lastRow = rowCountWithHeader - 1;
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 firstRow = qint64(block.top) + i;
        if (firstRow > lastRow) break;
        const QList<QStringView> fields = lines[i].split(u'\t');
        for (qsizetype j = 0; j < fields.size(); ++j) {
            const qint64 column = qint64(block.left) + j;
            if (column >= CommentTableModel::kColumnCount) break;
            const QString field = fields[j].toString();
            edits.append(CellEdit{int(firstRow), int(column), field});
            const qint64 bottom = std::min<qint64>(block.bottom, lastRow);
            for (qint64 row = firstRow + count; row <= bottom; row += count)
                edits.append(CellEdit{int(row), int(column), field});
        }
    }
    return edits;
}

QList<CellEdit> clearEdits(const CellBlock &block)
{
    QList<CellEdit> edits;
    edits.reserve(qsizetype(block.bottom - block.top + 1) * (block.right - block.left + 1));
    for (int r = block.top; r <= block.bottom; ++r)
        for (int c = block.left; c <= block.right; ++c)
            edits.append(CellEdit{r, c, QString()});
    return edits;
}

void applyClipboardKey(CommentTableModel &table, const CellBlock &block, int &key,
                       Qt::KeyboardModifiers modifiers, const TextClipboard &clipboard)
{
    if (key == Qt::Key_Delete) {
        if (block.isSingleCell()) return;
        key = 0;
        table.setCellsUndoably(clearEdits(block));
        return;
    }
    if (!(modifiers & Qt::ControlModifier)) return;
    switch (key) {
    case Qt::Key_C:
        key = 0;
        copyBlock(table, block, clipboard);
        break;
    case Qt::Key_X:
        key = 0;
        copyBlock(table, block, clipboard);
        table.setCellsUndoably(clearEdits(block));
        break;
    case Qt::Key_V: {
        key = 0;
        const std::optional<QString> text = clipboard.read();
        if (!text) throw Error(QStringLiteral("クリップボードを読み込めません"));
        table.setCellsUndoably(pasteEdits(*text, block, table.rowCountWithHeader()));
        break;
    }
    case Qt::Key_Z:
        key = 0;
        table.undoLastEdit();
        break;
    default:
        break;
    }
}
