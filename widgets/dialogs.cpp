#include "widgets/dialogs.h"

#include "base/error.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>

#include <new>

void QtDialogs::message(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QApplication::applicationName(), text);
}

bool QtDialogs::askYesNo(QWidget *parent, const QString &text)
{
    return QMessageBox::information(parent, QApplication::applicationName(), text,
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void QtDialogs::error(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, QApplication::applicationName(), text);
}

QString QtDialogs::openFileName(QWidget *parent, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

QString QtDialogs::saveFileName(QWidget *parent, const QString &folder, const QString &filter)
{
    // The overwrite question is the caller's, asked about the name after ".csv" was added.
    return QFileDialog::getSaveFileName(parent, QString(), folder, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

int Dialogs::askChoice(QWidget *, const QString &, const QStringList &)
{
    return -1;
}

std::unique_ptr<Dialogs::Progress> Dialogs::progress(QWidget *, const QString &)
{
    return nullptr;
}

int QtDialogs::askChoice(QWidget *parent, const QString &text, const QStringList &buttons)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::NoButton,
                    parent);
    QList<QAbstractButton *> pressable;
    for (const QString &button : buttons)
        pressable.append(box.addButton(button, QMessageBox::AcceptRole));
    if (!pressable.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(pressable.first()));
        box.setEscapeButton(pressable.last());
    }
    box.exec();
    return int(pressable.indexOf(box.clickedButton()));
}

namespace {

// A window-modal progress dialog: it shows itself after half a second, and while it shows, each
// step lets the window paint and the timers run.
class ProgressDialog : public Dialogs::Progress
{
public:
    ProgressDialog(QWidget *parent, const QString &text)
        : m_dialog(text, QStringLiteral("キャンセル"), 0, kSteps, parent)
    {
        m_dialog.setWindowTitle(QApplication::applicationName());
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(500);
        m_dialog.setAutoReset(false);
        m_dialog.setValue(0);
    }

    bool advance(qint64 done, qint64 total) override
    {
        const int step = total > 0 ? int(std::clamp<qint64>(done * kSteps / total, 0, kSteps - 1)) : 0;
        m_dialog.setValue(step);
        // Also when the step is the same, which setValue passes over.
        if (m_dialog.isVisible()) QApplication::processEvents();
        return !m_dialog.wasCanceled();
    }

private:
    static constexpr int kSteps = 1000;
    QProgressDialog m_dialog;
};

} // namespace

std::unique_ptr<Dialogs::Progress> QtDialogs::progress(QWidget *parent, const QString &text)
{
    return std::make_unique<ProgressDialog>(parent, text);
}

void runHandler(Dialogs &dialogs, QWidget *parent, const std::function<void()> &handler,
                const QString &action)
{
    try {
        handler();
    } catch (const std::exception &e) {
        dialogs.error(parent, handlerErrorText(e, action));
    } catch (...) {
        dialogs.error(parent, QStringLiteral("不明なエラー"));
    }
}

QString handlerErrorText(const std::exception &error, const QString &action)
{
    if (!dynamic_cast<const std::bad_alloc *>(&error)) return errorMessage(error);
    // The operator learns what did not happen; whatever was done before stays as it is.
    return action.isEmpty()
               ? QStringLiteral("メモリが足りないため、操作を最後まで行えませんでした。")
               : QStringLiteral("メモリが足りないため、「%1」を最後まで行えませんでした。").arg(action);
}
