// How events reach the monitor window's handlers: the event bindings that a window definition would
// hold. Every binding runs its handler on the one error path.
#include "monitor/Unit4.h"

#include "base/error.h"
#include "journal/journal.h"
#include "monitor/journalpage.h"
#include "ui_Unit4.h"
#include "widgets/gridclipboardkey.h"

#include <QPainter>

namespace {

const QString kLineAction = QStringLiteral("リモート端末の要求への応答");

} // namespace

void TForm4::connectHandlers()
{
    auto on = [this](auto *sender, auto signal, auto handler, const QString &action = {}) {
        m_handlers.on(sender, signal, handler, action);
    };
    on(ui->Button5, &QPushButton::clicked, [this] { Button5Click(); });
    on(ui->Button6, &QPushButton::clicked, [this] { Button6Click(); });
    on(ui->CheckBox1, &QCheckBox::toggled, [this] { CheckBox1Click(); });
    // The operator's choice runs the block selection; an index set from code does not.
    for (QComboBox *list : {ui->ComboBox1, ui->ComboBox2})
        on(list, &QComboBox::activated, [this] {
            const QString before = blockText();
            ComboBox1Change();
            journalBlockSelected(before, JournalSource::kPc);
        });
    on(
        &Timer1, &PollTimer::timeout, [this] { Timer1Timer(); }, QStringLiteral("PLC の監視"));
    on(ui->Edit1, &QLineEdit::textChanged, [this] { Edit1Change(); });
    on(ui->Edit2, &QLineEdit::textChanged, [this] { Edit2Change(); });
    on(ui->SpeedButton1, &QPushButton::clicked, [this] { SpeedButton1Click(ui->SpeedButton1); });
    on(ui->SpeedButton3, &QPushButton::clicked, [this] { SpeedButton1Click(ui->SpeedButton3); });
    on(ui->SpeedButton2, &QPushButton::clicked, [this] { SpeedButton2Click(ui->SpeedButton2); });
    on(ui->SpeedButton4, &QPushButton::clicked, [this] { SpeedButton2Click(ui->SpeedButton4); });
    on(ui->Button3, &QPushButton::clicked, [this] { Button3Click(ui->Button3); });
    on(ui->Button4, &QPushButton::clicked, [this] { Button3Click(ui->Button4); });
    on(ui->Button1, &QPushButton::clicked, [this] { Button1Click(); });
    on(ui->Button2, &QPushButton::clicked, [this] { Button2Click(); });
    on(ui->SpeedButton5, &QPushButton::clicked, [this] { SpeedButton5Click(); });
    for (QTableView *table : {ui->StringGrid2, ui->StringGrid3})
        setKeyDownHandler(table, [this, table](int &Key, Qt::KeyboardModifiers Shift) {
            m_handlers.run([&] { StringGrid2KeyDown(table, Key, Shift); },
                           QStringLiteral("コメント表の編集"));
        });
    // A line is handled on its own, never inside another line's handler; its errors end that line only.
    ApdDataPacket1.setLineHandler([this](const QByteArray &line) { ApdDataPacket1StringPacket(line); });
    ApdDataPacket1.setErrorHandler(
        [this](const std::exception &e) { dialogs()->error(this, handlerErrorText(e, kLineAction)); });
    connect(&ApdComPort1, &ComPort::lost, this,
            [this](const QString &reason) { dialogs()->error(this, reason); });
    on(ui->StringGrid1, &StringGrid::cellSelected, [this] { StringGrid1Click(); });
    connect(
        ui->StringGrid1, &StringGrid::drawCell, this,
        [this](int c, int r, const QRect &rect, QPainter *p) {
            m_handlers.run([&] { StringGrid1DrawCell(c, r, rect, *p); });
        },
        Qt::DirectConnection);
    on(&m_freshnessTimer, &QTimer::timeout, [this] {
        updateDataState();
        m_journal->tick();
        keepCheck();
    });
    connect(m_journalPage, &JournalPage::deviceChosen, this,
            [this](const QString &device) { m_handlers.run([&] { showDevice(device); }); });
    connectOutputs();
    m_journal->onRow = [this](const JournalRow &row) {
        m_journalPage->model().append(row);
        if (row.cause.startsWith(JournalCause::kChatter)) noteCheckChatter(row.device);
    };
    // Told outside whatever handler was writing, once until writing works again.
    m_journal->onError = [this](const QString &message) {
        QTimer::singleShot(0, this, [this, message] { dialogs()->error(this, message); });
    };
}
