#include "widgets/dialogs.h"

#include "base/error.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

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
