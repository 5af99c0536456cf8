#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QWidget;

// Every message box and file dialog of the windows goes through here, so tests can answer them.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A plain message box with an OK button.
    virtual void message(QWidget *parent, const QString &text) = 0;
    // An information box with Yes and No; true only for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &text) = 0;
    // The standard error box of an error that escaped a handler.
    virtual void error(QWidget *parent, const QString &text) = 0;
    // Empty when cancelled.
    virtual QString openFileName(QWidget *parent, const QString &folder, const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &folder, const QString &filter) = 0;

    // A question with buttons of its own, the first the default: the index of the button pressed, -1
    // when the box was closed without one (as dialogs that cannot ask answer).
    virtual int askChoice(QWidget *parent, const QString &text, const QStringList &buttons);

    // How far a long piece of work has come, shown once it has taken about half a second, with a
    // button to cancel it; the window goes on painting meanwhile.
    class Progress
    {
    public:
        virtual ~Progress() = default;
        // False once the operator has cancelled.
        virtual bool advance(qint64 done, qint64 total) = 0;
    };
    // Null: nothing is shown and nothing can be cancelled.
    virtual std::unique_ptr<Progress> progress(QWidget *parent, const QString &text);
};

class QtDialogs : public Dialogs
{
public:
    void message(QWidget *parent, const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &folder, const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &folder, const QString &filter) override;
    int askChoice(QWidget *parent, const QString &text, const QStringList &buttons) override;
    std::unique_ptr<Progress> progress(QWidget *parent, const QString &text) override;
};

// The one error path of every handler: whatever escapes it ends it and is shown in the standard error box.
// Action names what the handler does for the operator, for the message of an allocation failure.
void runHandler(Dialogs &dialogs, QWidget *parent, const std::function<void()> &handler,
                const QString &action = {});
// The text of the standard error box for an error that ended action.
QString handlerErrorText(const std::exception &error, const QString &action);
