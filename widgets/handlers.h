#pragma once

#include "widgets/dialogs.h"

#include <QObject>
#include <QWidget>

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

    // Runs handler whenever sender emits signal.
    template <typename Sender, typename Signal, typename Handler>
    void on(Sender *sender, Signal signal, Handler handler) const
    {
        QObject::connect(sender, signal, m_window, [this, handler] { run(handler); });
    }

    void run(const std::function<void()> &handler) const { runHandler(*m_dialogs, m_window, handler); }

    const std::shared_ptr<Dialogs> &dialogs() const { return m_dialogs; }

private:
    QWidget *m_window;
    std::shared_ptr<Dialogs> m_dialogs;
};
