#pragma once

#include "widgets/handlers.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TForm1;
}
class CommentTableModel;
class QLineEdit;
class QPushButton;
class QValidator;

// The device list generator: writes a run of device names into the name column of the X or the Y
// comment table. Created once beside the monitor window and shown modally by it; its fields keep
// their texts from one showing to the next.
class TForm1 : public QDialog
{
    Q_OBJECT

public:
    TForm1(CommentTableModel &xComments, CommentTableModel &yComments, std::shared_ptr<Dialogs> dialogs,
           QWidget *parent = nullptr);
    ~TForm1() override;

    std::unique_ptr<Ui::TForm1> ui;

    void Edit1Change();
    void Edit4Change();
    void CheckBox1Click();
    void Button1Click();
    void Button3Click();

private:
    void connectHandlers();
    void showRange(QChar letter, QLineEdit *first, QLineEdit *last, QLineEdit *display, QPushButton *button);
    void generate(QChar letter, const QLineEdit *first, const QLineEdit *last, CommentTableModel &table);

    CommentTableModel &m_xComments;
    CommentTableModel &m_yComments;
    Handlers m_handlers;
    QValidator *m_digitsOnly = nullptr;
};
