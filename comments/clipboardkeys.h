#pragma once

#include "comments/commenttablemodel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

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

// Block text of a rectangle: one line per row, cells joined by TAB, every line ended by CR LF.
QString blockText(const CommentTableModel &table, const CellBlock &block);

// The cell writes of a paste: the lines of the text (ended by CR LF or LF; a last line needs no end),
// placed from the block's top-left cell and repeated every line count rows down to its bottom row.
// Cells right of the comment column or below the last row are left out: the table has nowhere to keep
// them.
QList<CellEdit> pasteEdits(const QString &text, const CellBlock &block, int rowCountWithHeader);

// Every cell of the rectangle, emptied.
QList<CellEdit> clearEdits(const CellBlock &block);

// Delete, Ctrl+C, Ctrl+X and Ctrl+V on a block of a comment table, and Ctrl+Z, which undoes the last
// Delete, Ctrl+X or Ctrl+V of the table as one step. Key is a Qt key code; a key that is handled is
// consumed by setting it to 0. A clipboard that cannot be read or written throws Error before the table
// has changed.
void applyClipboardKey(CommentTableModel &table, const CellBlock &block, int &key,
                       Qt::KeyboardModifiers modifiers, const TextClipboard &clipboard);
