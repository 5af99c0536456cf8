#pragma once

#include "comments/clipboardkeys.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAbstractItemView;

// The application's clipboard. A write counts as done when the clipboard reads back the same text,
// the one check that every platform allows.
TextClipboard systemClipboard();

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
