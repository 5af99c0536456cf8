#include "widgets/dialogs.h"

#include "base/error.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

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

void runHandler(Dialogs &dialogs, QWidget *parent, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        dialogs.error(parent, errorMessage(e));
    } catch (...) {
        dialogs.error(parent, QStringLiteral("不明なエラー"));
    }
}
