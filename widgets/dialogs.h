#pragma once

#include <QString>

#include <exception>
#include <functional>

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
};

class QtDialogs : public Dialogs
{
public:
    void message(QWidget *parent, const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &folder, const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &folder, const QString &filter) override;
};

// The one error path of every handler: whatever escapes it ends it and is shown in the standard error box.
// Action names what the handler does for the operator, for the message of an allocation failure.
void runHandler(Dialogs &dialogs, QWidget *parent, const std::function<void()> &handler,
                const QString &action = {});
// The text of the standard error box for an error that ended action.
QString handlerErrorText(const std::exception &error, const QString &action);
