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

    int askChoice(QWidget *, const QString &text, const QStringList &buttons) override
    {
        choiceQuestions.append(text);
        choiceButtons.append(buttons);
        if (choices.empty()) return -1;
        const int choice = choices.front();
        choices.pop_front();
        return choice;
    }
    std::unique_ptr<Progress> progress(QWidget *, const QString &text) override
    {
        progressTexts.append(text);
        return std::make_unique<FakeProgress>(*this);
    }

    QStringList messages, questions, errors, folders, filters;
    std::deque<bool> answers;
    std::deque<QString> files; // an empty entry, or none left, cancels the dialog
    QStringList choiceQuestions;
    QList<QStringList> choiceButtons;
    std::deque<int> choices; // none left: the box is closed
    QStringList progressTexts;
    int progressSteps = 0;
    int cancelAtStep = -1; // the step, counted over all progress shown, at which the operator cancels

private:
    class FakeProgress : public Progress
    {
    public:
        explicit FakeProgress(FakeDialogs &dialogs) : m_dialogs(dialogs) {}
        bool advance(qint64, qint64) override { return m_dialogs.progressSteps++ != m_dialogs.cancelAtStep; }

    private:
        FakeDialogs &m_dialogs;
    };

    QString takeFile()
    {
        if (files.empty()) return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};
