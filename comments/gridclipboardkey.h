#pragma once

#include "comments/commenttablemodel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAbstractItemView;

// The selected rectangle of a comment table in table rows (1 is the first entry row) and columns,
// all bounds inclusive.
struct CellBlock
{
    int left;
    int top;
    int right;
    int bottom;

    bool isSingleCell() const { return left == right && top == bottom; }
};

// The clipboard as the keys use it: plain text, read and written whole. A read that fails gives no
// value; a write that fails returns false.
struct TextClipboard
{
    std::function<std::optional<QString>()> read;
    std::function<bool(const QString &)> write;
};

// The application's clipboard. A write counts as done when the clipboard reads back the same text,
// the one check that every platform allows.
TextClipboard systemClipboard();

// Block text of a rectangle: one line per row, cells joined by TAB, every line ended by CR LF.
QString blockText(const CommentTableModel &table, const CellBlock &block);

// The cell writes of a paste: the lines that end in CR LF (a last line without one is dropped), placed
// from the block's top-left cell and repeated every line count rows down to its bottom row. Cells
// right of the comment column or below the last row are left out: the table has nowhere to keep them.
QList<CellEdit> pasteEdits(const QString &text, const CellBlock &block, int rowCountWithHeader);

// Every cell of the rectangle, emptied.
QList<CellEdit> clearEdits(const CellBlock &block);

// The selection of a comment table view as one rectangle (the bounding rectangle of what is selected,
// or the current cell when nothing is); none when the view has neither.
std::optional<CellBlock> selectedBlock(const QAbstractItemView &table);

// Delete, Ctrl+C, Ctrl+X and Ctrl+V on a comment table view over a CommentTableModel. Key is a Qt key
// code; a key that is handled is consumed by setting it to 0. A clipboard that cannot be read or
// written throws Error before the table has changed.
void GridClipboardKey(QAbstractItemView *table, int &Key, Qt::KeyboardModifiers Shift,
                      const TextClipboard &clipboard = systemClipboard());

// Hands each key press of the view to handler before the view sees it; a key that the handler sets to
// 0 goes no further.
using KeyDownHandler = std::function<void(int &Key, Qt::KeyboardModifiers Shift)>;
void setKeyDownHandler(QAbstractItemView *table, KeyDownHandler handler);
