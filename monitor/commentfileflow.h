#pragma once

#include <QString>

class CommentTableModel;
class Dialogs;
class QWidget;
class TextCodec;

// What the operator is asked about comment files: which file to load, where to save and whether to
// replace an existing file, whether to save characters the code page cannot hold, and at start whether
// to load or forget the last one; and the progress of a long load or save.
class CommentFileFlow
{
public:
    CommentFileFlow(Dialogs &dialogs, QWidget *window) : m_dialogs(dialogs), m_window(window) {}

    // The file to load; empty when cancelled. The dialog opens in the current file's folder.
    QString chooseToLoad(const QString &current) const;
    // The file to write, ".csv" added to a name without extension; empty when cancelled or when the
    // existing file is not to be replaced.
    QString chooseToSave(const QString &current) const;

    // Loads the file into the tables, with progress shown when it takes long; false when the operator
    // cancelled it, and the tables are then as they were. Throws Error when the file cannot be read.
    bool load(const QString &path, const TextCodec &codec, CommentTableModel &xTable,
              CommentTableModel &yTable) const;
    // Saves the tables in the code page, or as UTF-8 with a byte-order mark when characters the code
    // page cannot hold would otherwise be lost and the operator so chooses; nothing is written before
    // the answer. False when the operator cancelled, and the file is then as it was. Throws Error when
    // the file cannot be written.
    bool save(const QString &path, const CommentTableModel &xTable, const CommentTableModel &yTable,
              const TextCodec &codec) const;

    enum class AtStart
    {
        Keep,
        Load,
        Forget
    };
    // Nothing is asked when there is no such regular file.
    AtStart askAtStart(const QString &path) const;

private:
    Dialogs &m_dialogs;
    QWidget *m_window;
};
