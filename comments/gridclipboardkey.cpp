#include "comments/gridclipboardkey.h"

#include "app/error.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

class KeyDownFilter : public QObject
{
public:
    KeyDownFilter(QObject *parent, KeyDownHandler handler) : QObject(parent), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto *press = static_cast<QKeyEvent *>(event);
        int key = press->key();
        m_handler(key, press->modifiers());
        return key == 0;
    }

private:
    KeyDownHandler m_handler;
};

CommentTableModel &commentModel(QAbstractItemView *table)
{
    auto *model = qobject_cast<CommentTableModel *>(table->model());
    Q_ASSERT(model);
    return *model;
}

void copyBlock(const CommentTableModel &model, const CellBlock &block, const TextClipboard &clipboard)
{
    if (!clipboard.write(blockText(model, block)))
        throw Error(QStringLiteral("クリップボードに書き込めません"));
}

} // namespace

TextClipboard systemClipboard()
{
    TextClipboard c;
    c.read = []() -> std::optional<QString> {
        QClipboard *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard->mimeData();
        if (!data) return std::nullopt;
        return data->text();
    };
    c.write = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(text);
        return clipboard->text() == text;
    };
    return c;
}

QString blockText(const CommentTableModel &table, const CellBlock &block)
{
    qsizetype length = 0;
    for (int r = block.top; r <= block.bottom; ++r)
        for (int c = block.left; c <= block.right; ++c)
            length += table.cell(r, c).size() + 2;
    QString text;
    text.reserve(length);
    for (int r = block.top; r <= block.bottom; ++r) {
        for (int c = block.left; c <= block.right; ++c) {
            text += table.cell(r, c);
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
    // Only lines ended by CR LF count.
    QList<QStringView> lines;
    const QStringView all(text);
    for (qsizetype from = 0;;) {
        const qsizetype end = all.indexOf(kLineEnd, from);
        if (end < 0) break;
        lines.append(all.sliced(from, end - from));
        from = end + kLineEnd.size();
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

std::optional<CellBlock> selectedBlock(const QAbstractItemView &table)
{
    const QItemSelectionModel *selection = table.selectionModel();
    std::optional<CellBlock> block;
    auto include = [&block](int left, int top, int right, int bottom) {
        // Model row r is table row r + 1.
        if (!block) {
            block = CellBlock{left, top + 1, right, bottom + 1};
            return;
        }
        block->left = std::min(block->left, left);
        block->top = std::min(block->top, top + 1);
        block->right = std::max(block->right, right);
        block->bottom = std::max(block->bottom, bottom + 1);
    };
    if (selection)
        for (const QItemSelectionRange &range : selection->selection())
            if (range.isValid()) include(range.left(), range.top(), range.right(), range.bottom());
    if (!block) {
        const QModelIndex current = table.currentIndex();
        if (current.isValid()) include(current.column(), current.row(), current.column(), current.row());
    }
    return block;
}

void GridClipboardKey(QAbstractItemView *table, int &Key, Qt::KeyboardModifiers Shift,
                      const TextClipboard &clipboard)
{
    const std::optional<CellBlock> block = selectedBlock(*table);
    if (!block) return;
    CommentTableModel &model = commentModel(table);

    if (Key == Qt::Key_Delete) {
        if (block->isSingleCell()) return;
        Key = 0;
        model.setCells(clearEdits(*block));
        return;
    }
    if (!(Shift & Qt::ControlModifier)) return;
    switch (Key) {
    case Qt::Key_C:
        Key = 0;
        copyBlock(model, *block, clipboard);
        break;
    case Qt::Key_X:
        Key = 0;
        copyBlock(model, *block, clipboard);
        model.setCells(clearEdits(*block));
        break;
    case Qt::Key_V: {
        Key = 0;
        const std::optional<QString> text = clipboard.read();
        if (!text) throw Error(QStringLiteral("クリップボードを読み込めません"));
        model.setCells(pasteEdits(*text, *block, model.rowCountWithHeader()));
        break;
    }
    default:
        break;
    }
}

void setKeyDownHandler(QAbstractItemView *table, KeyDownHandler handler)
{
    table->installEventFilter(new KeyDownFilter(table, std::move(handler)));
}
