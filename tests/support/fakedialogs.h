#pragma once

#include "widgets/dialogs.h"

#include <QStringList>

#include <deque>

// Answers the windows' questions from a script and records what was shown.
class FakeDialogs : public Dialogs
{
public:
    void message(QWidget *, const QString &text) override { messages.append(text); }
    bool askYesNo(QWidget *, const QString &text) override
    {
        questions.append(text);
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void error(QWidget *, const QString &text) override { errors.append(text); }
    QString openFileName(QWidget *, const QString &folder, const QString &filter) override
    {
        folders.append(folder);
        filters.append(filter);
        return takeFile();
    }
    QString saveFileName(QWidget *, const QString &folder, const QString &filter) override
    {
        folders.append(folder);
        filters.append(filter);
        return takeFile();
    }

    QStringList messages, questions, errors, folders, filters;
    std::deque<bool> answers;
    std::deque<QString> files; // an empty entry, or none left, cancels the dialog

private:
    QString takeFile()
    {
        if (files.empty()) return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};
