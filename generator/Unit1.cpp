#include "generator/Unit1.h"

#include "base/error.h"
#include "comments/commenttablemodel.h"
#include "numbering/generatornumbers.h"
#include "ui_Unit1.h"
#include "widgets/designfonts.h"

#include <QRegularExpressionValidator>

TForm1::TForm1(CommentTableModel &xComments, CommentTableModel &yComments, std::shared_ptr<Dialogs> dialogs,
               QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TForm1>()), m_xComments(xComments), m_yComments(yComments),
      m_handlers(this, std::move(dialogs))
{
    ui->setupUi(this);
    applyDesignFonts(this);
    // A tool window: small title bar with only the close box, fixed size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    // Captions size themselves to their text, never below their designed size.
    for (QWidget *caption :
         std::initializer_list<QWidget *>{ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->CheckBox1})
        caption->resize(std::max(caption->width(), caption->sizeHint().width()), caption->height());
    // Device numbers are typed in Latin digits and letters; no composition window.
    for (QLineEdit *field : {ui->Edit1, ui->Edit2, ui->Edit4, ui->Edit5})
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Digits only, 8 and 9 included: they are typed and then read as no octal number.
    m_digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    connectHandlers();
}

TForm1::~TForm1() = default;

void TForm1::connectHandlers()
{
    auto on = [this](auto *sender, auto signal, auto handler) { m_handlers.on(sender, signal, handler); };
    on(ui->Edit1, &QLineEdit::textChanged, [this] { Edit1Change(); });
    on(ui->Edit2, &QLineEdit::textChanged, [this] { Edit1Change(); });
    on(ui->Edit4, &QLineEdit::textChanged, [this] { Edit4Change(); });
    on(ui->Edit5, &QLineEdit::textChanged, [this] { Edit4Change(); });
    on(ui->CheckBox1, &QCheckBox::toggled, [this] { CheckBox1Click(); });
    on(ui->Button1, &QPushButton::clicked, [this] { Button1Click(); });
    on(ui->Button3, &QPushButton::clicked, [this] { Button3Click(); });
    connect(ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm1::Edit1Change()
{
    showRange(u'X', ui->Edit1, ui->Edit2, ui->Edit3, ui->Button1);
}

void TForm1::Edit4Change()
{
    showRange(u'Y', ui->Edit4, ui->Edit5, ui->Edit6, ui->Button3);
}

void TForm1::CheckBox1Click()
{
    Edit1Change();
    Edit4Change();
}

void TForm1::Button1Click()
{
    generate(u'X', ui->Edit1, ui->Edit2, m_xComments);
}

void TForm1::Button3Click()
{
    generate(u'Y', ui->Edit4, ui->Edit5, m_yComments);
}

void TForm1::showRange(QChar letter, QLineEdit *first, QLineEdit *last, QLineEdit *display,
                       QPushButton *button)
{
    const bool fx = ui->CheckBox1->isChecked();
    for (QLineEdit *field : {first, last})
        field->setValidator(fx ? m_digitsOnly : nullptr);
    display->setText(rangeDisplayText(letter, first->text(), last->text(), fx));
    button->setEnabled(!display->text().isEmpty());
}

void TForm1::generate(QChar letter, const QLineEdit *first, const QLineEdit *last, CommentTableModel &table)
{
    const bool fx = ui->CheckBox1->isChecked();
    const auto range = generatorRange(first->text(), last->text(), fx);
    if (!range || range->first > range->end) return;
    if (range->count() > kMaxGeneratedNames) {
        m_handlers.dialogs()->message(
            this, QStringLiteral("範囲が広すぎます．一度に作成できるデバイス番号は %1 個までです．")
                      .arg(kMaxGeneratedNames));
        return;
    }
    TextColumn names;
    names.reserve(size_t(range->count()));
    for (qint64 n = range->first; n <= range->end; ++n)
        names.push_back(generatedName(letter, int(n), fx));
    table.setNameColumn(std::move(names));
}
