#include "widgets/gridclipboardkey.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

namespace {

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
    applyClipboardKey(commentModel(table), *block, Key, Shift, clipboard);
}

void setKeyDownHandler(QAbstractItemView *table, KeyDownHandler handler)
{
    table->installEventFilter(new KeyDownFilter(table, std::move(handler)));
}
