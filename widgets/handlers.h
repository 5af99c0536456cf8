#pragma once

#include "widgets/dialogs.h"

#include <QObject>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

// The handlers of one window. Each runs on the one error path: whatever escapes it ends it and is shown
// in the standard error box, and the program goes on.
class Handlers
{
public:
    Handlers(QWidget *window, std::shared_ptr<Dialogs> dialogs)
        : m_window(window), m_dialogs(dialogs ? std::move(dialogs) : std::make_shared<QtDialogs>())
    {
    }

    // Runs handler whenever sender emits signal. Action says what the handler does for the operator;
    // a button's caption when none is given.
    template <typename Sender, typename Signal, typename Handler>
    void on(Sender *sender, Signal signal, Handler handler, QString action = {}) const
    {
        if (action.isEmpty()) action = actionOf(sender);
        QObject::connect(sender, signal, m_window, [this, handler, action] { run(handler, action); });
    }

    void run(const std::function<void()> &handler, const QString &action = {}) const;

    // Runs code that makes Qt call handlers of this window before it returns: a repaint calls the draw
    // handler, moving the bit map's current cell its click handler. An error that ends one of them ends
    // the handlers code would still cause and is thrown here once Qt has returned, so it ends the
    // handler that runs code as well; nothing is thrown through Qt's dispatch. Code must not enter an
    // event loop.
    void nested(const std::function<void()> &code) const;

    const std::shared_ptr<Dialogs> &dialogs() const { return m_dialogs; }

private:
    static QString actionOf(QObject *sender);

    QWidget *m_window;
    std::shared_ptr<Dialogs> m_dialogs;
    // While nested() runs: where the first error of the handlers it causes is kept.
    mutable std::exception_ptr *m_carried = nullptr;
};
