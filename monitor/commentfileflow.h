#pragma once

#include <QString>

class Dialogs;
class QWidget;

// What the operator is asked about comment files: which file to load, where to save and whether to
// replace an existing file, and at start whether to load or forget the last one.
class CommentFileFlow
{
public:
    CommentFileFlow(Dialogs &dialogs, QWidget *window) : m_dialogs(dialogs), m_window(window) {}

    // The file to load; empty when cancelled. The dialog opens in the current file's folder.
    QString chooseToLoad(const QString &current) const;
    // The file to write, ".csv" added to a name without extension; empty when cancelled or when the
    // existing file is not to be replaced.
    QString chooseToSave(const QString &current) const;

    enum class AtStart
    {
        Keep,
        Load,
        Forget
    };
    // Nothing is asked when there is no such file.
    AtStart askAtStart(const QString &path) const;

private:
    Dialogs &m_dialogs;
    QWidget *m_window;
};
