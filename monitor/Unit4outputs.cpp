// The monitor window's side of the devices it changed: what it wrote, what the polling sees of them,
// pulses, restores and the tab that lists them.
#include "monitor/Unit4.h"

#include "journal/journal.h"
#include "monitor/outputspage.h"
#include "outputs/changeddevices.h"
#include "plc/deviceinversion.h"
#include "speech/devicetokana.h"
#include "speech/speechvoice.h"
#include "ui_Unit4.h"

#include <QMenu>

void TForm4::setUpOutputs()
{
    m_changed = std::make_unique<ChangedDevices>();
    m_outputsPage = new OutputsPage(m_handlers);
    ui->PageControl1->addTab(m_outputsPage, QStringLiteral(" 変更中の出力 "));
    m_pulseTimer.setSingleShot(true);
}

void TForm4::connectOutputs()
{
    m_changed->record = [this](const QString &device, qint32 before, qint32 after, const QString &source,
                               const QString &cause, const QString &note) {
        m_journal->record(device, QString::number(before), QString::number(after), source, cause,
                          note.isEmpty() ? commentOf(device) : note);
    };
    m_changed->changedList = [this] {
        m_outputsPage->showDevices(m_changed->devices(), [this](const QString &d) { return commentOf(d); });
        const std::optional<qint64> due = m_changed->nextDue();
        if (due)
            m_pulseTimer.start(int(std::max<qint64>(*due - m_clock.elapsed(), 0)));
        else
            m_pulseTimer.stop();
    };
    m_changed->overridden = [this](const QString &device) {
        const QString text = device + QStringLiteral(" は PLC プログラムが元の値に戻しました");
        m_outputsPage->tell(text);
        // Told after the tick, outside whatever handler found it.
        QTimer::singleShot(0, this, [this, text] { dialogs()->message(this, text); });
        if (ui->CheckBox2->isChecked() && SpeechReady)
            speakAnnouncement(DeviceToKana(device) + QStringLiteral("プログラム が 戻しました"));
    };
    // A pulse ends on time whatever else runs: between ticks, inside a dialog, inside a tick's speech.
    m_handlers.on(&m_pulseTimer, &QTimer::timeout,
                  [this] { m_changed->makeDue(*ActUtlType1, m_clock.elapsed()); });
    connect(m_outputsPage, &OutputsPage::restoreRequested, this,
            [this](const QString &device) { m_handlers.run([&] { restoreOutput(device); }); });
    connectDeviceMenus();
    connect(m_outputsPage, &OutputsPage::restoreAllRequested, this,
            [this] { m_handlers.run([&] { restoreAllOutputs(); }); });
}

void TForm4::trackWrite(const QString &device, const Inversion &inversion, const QString &source)
{
    m_changed->written(device, inversion.read, inversion.written, source);
}

std::optional<qint32> TForm4::polledValue(const MonitoredBlock &block, const QString &device)
{
    if (device.startsWith(block.letter, Qt::CaseInsensitive)) {
        const QString digits = device.mid(1);
        const int number = block.fx ? OctStrToIntDef(digits, -1) : hexToIntDef(digits, -1);
        const int flag = number - block.start;
        if (number >= 0 && flag >= 0 && flag < kBlockFlags) {
            const size_t word = size_t(flag / 16);
            if (!m_wordStates.known[word] || m_wordStates.stale[word]) return std::nullopt;
            return BitAryNew[flag] ? 1 : 0;
        }
    }
    // Outside the block: read on its own, so an output changed while inputs are watched is followed too.
    qint32 value = 0;
    if (ActUtlType1->GetDevice(device, value) != 0) return std::nullopt;
    return value;
}

void TForm4::pollChangedOutputs(const MonitoredBlock &block)
{
    if (m_changed->devices().isEmpty()) return;
    m_changed->polled([&](const QString &device) { return polledValue(block, device); }, *ActUtlType1,
                      m_clock.elapsed());
}

void TForm4::restoreOutput(const QString &device)
{
    const bool running = Timer1.isEnabled();
    Timer1.setEnabled(false);
    m_changed->restore(*ActUtlType1, device, m_clock.elapsed());
    Timer1.setEnabled(running);
}

void TForm4::restoreAllOutputs()
{
    const bool running = Timer1.isEnabled();
    Timer1.setEnabled(false);
    m_changed->restoreAll(*ActUtlType1, m_clock.elapsed());
    Timer1.setEnabled(running);
}

void TForm4::pulseDevice(const QString &device)
{
    const QString name = device.toUpper();
    const QString shown = shownDeviceName(name, GB_fxFlag);
    Timer1.setEnabled(false);
    const Inversion inversion = invertDevice(*ActUtlType1, name);
    if (inversion.outcome == Inversion::Outcome::Written)
        m_changed->pulsed(shown, inversion.read, inversion.written, JournalSource::kPc,
                          m_clock.elapsed() + m_pulseMs);
    else
        m_outputsPage->tell(shown + QStringLiteral(": パルスできません (") +
                            (inversion.outcome == Inversion::Outcome::ReadFailed
                                 ? QStringLiteral("読み出し失敗")
                                 : QStringLiteral("書き込み失敗")) +
                            u')');
    // As a manual inversion: a read that fails leaves polling off.
    if (inversion.outcome == Inversion::Outcome::ReadFailed) return;
    Timer1.setEnabled(true);
}

QString TForm4::bitMapCellDevice(int column, int row) const
{
    const StringGrid *grid = ui->StringGrid1;
    if (column < 1 || row < 1 || (GB_fxFlag && column > 8)) return {};
    return grid->cell(0, 0) + gridClickNumberText(grid->cell(0, row), grid->cell(column, 0));
}

QMenu *TForm4::deviceMenu(const QString &device, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString name = device.toUpper();
    auto act = [&](const QString &text, std::function<void()> handler) {
        QAction *action = menu->addAction(text);
        m_handlers.on(action, &QAction::triggered, handler);
        return action;
    };
    act(QStringLiteral("パルス (%1 ms)").arg(m_pulseMs), [this, name] { pulseDevice(name); });
    act(QStringLiteral("反転"), [this, name] {
        const bool yField = name.startsWith(u'Y');
        if (!yField && !name.startsWith(u'X')) return;
        setManualField(yField, name);
        Button3Click(yField ? ui->Button3 : ui->Button4);
    });
    QAction *restore = act(QStringLiteral("復元"), [this, name] { restoreOutput(name); });
    restore->setEnabled(m_changed->find(name) != nullptr);
    return menu;
}

void TForm4::connectDeviceMenus()
{
    StringGrid *grid = ui->StringGrid1;
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint &pos) {
        const QModelIndex cell = grid->indexAt(grid->viewport()->mapFrom(grid, pos));
        const QString device = bitMapCellDevice(cell.column(), cell.row());
        if (!device.isEmpty()) deviceMenu(device, this)->popup(grid->mapToGlobal(pos));
    });
    for (QLineEdit *field : {ui->Edit6, ui->Edit8}) {
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(field, &QWidget::customContextMenuRequested, this, [this, field](const QPoint &pos) {
            deviceMenu(field->text(), this)->popup(field->mapToGlobal(pos));
        });
    }
}

void TForm4::offerRestore(const QString &question)
{
    const QStringList devices = m_changed->stillChanged();
    if (devices.isEmpty()) return;
    if (dialogs()->askYesNo(this, question + QStringLiteral("\n") + devices.join(QStringLiteral(", ")) +
                                      QStringLiteral("\n元の値に戻しますか？"))) {
        restoreAllOutputs();
        return;
    }
    for (const QString &device : devices) {
        const ChangedDevice *row = m_changed->find(device);
        m_journal->record(device, QString::number(row->original), QString::number(row->now),
                          JournalSource::kPc, JournalCause::kLeftChanged, commentOf(device));
    }
}

void TForm4::offerRestoreAtClose()
{
    offerRestore(QStringLiteral("変更したままのデバイスがあります。"));
    m_changed->stopRetrying();
}

void TForm4::offerRestoreFromJournal(int station)
{
    // Once a station and run: a later open finds what this run did in its own list.
    if (m_journalChecked.contains(station) || !m_changed->devices().isEmpty()) return;
    m_journalChecked.insert(station);
    QList<ChangedDevice> left = leftChangedInJournal(Journal::readRows(m_journal->stationFiles(station)));
    if (left.isEmpty()) return;
    for (ChangedDevice &row : left)
        row.device = shownDeviceName(row.device, GB_fxFlag); // rows of older journals name it as typed
    m_changed->adopt(left);
    offerRestore(QStringLiteral("前回の終了時に変更したままのデバイスがあります (ジャーナルより)。"));
}

void TForm4::linkChanged(bool lost)
{
    if (lost) {
        m_askWhenBack = !m_changed->stillChanged().isEmpty();
    } else if (m_askWhenBack) {
        m_askWhenBack = false;
        // Asked after the tick that saw the link back, outside it.
        QTimer::singleShot(0, this, [this] {
            m_handlers.run([this] {
                offerRestore(QStringLiteral("通信が復帰しました。変更したままのデバイスがあります。"));
            });
        });
    }
}
