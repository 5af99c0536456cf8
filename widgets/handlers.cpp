#include "widgets/handlers.h"

#include <QAbstractButton>

#include <utility>

void Handlers::run(const std::function<void()> &handler, const QString &action) const
{
    if (!m_carried) {
        runHandler(*m_dialogs, m_window, handler, action);
        return;
    }
    if (*m_carried) return;
    try {
        handler();
    } catch (...) {
        *m_carried = std::current_exception();
    }
}

void Handlers::nested(const std::function<void()> &code) const
{
    std::exception_ptr error;
    struct Restore
    {
        std::exception_ptr *&carried;
        std::exception_ptr *outer;
        ~Restore() { carried = outer; }
    } restore{m_carried, std::exchange(m_carried, &error)};
    code();
    if (error) std::rethrow_exception(error);
}

QString Handlers::actionOf(QObject *sender)
{
    const auto *button = qobject_cast<QAbstractButton *>(sender);
    return button ? button->text().trimmed() : QString();
}
