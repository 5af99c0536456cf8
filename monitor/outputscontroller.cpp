#include "monitor/outputscontroller.h"

#include "base/clock.h"
#include "monitor/outputspage.h"
#include "monitoring/polltick.h"
#include "numbering/numbering.h"
#include "plc/deviceinversion.h"
#include "plc/plcaccess.h"
#include "speech/devicetokana.h"
#include "speech/speaker.h"
#include "widgets/handlers.h"
#include "widgets/polltimer.h"

OutputsController::OutputsController(const Handlers &handlers, PlcAccess &plc, PollTimer &poll, Clock &clock,
                                     Speaker &speaker, CommentLookup comment, QWidget *window,
                                     QObject *parent)
    : QObject(parent), m_handlers(handlers), m_plc(plc), m_poll(poll), m_clock(clock), m_speaker(speaker),
      m_comment(std::move(comment)), m_window(window), m_changed([&clock] { return clock.utcNow(); }),
      m_page(new OutputsPage(handlers))
{
    m_pulseTimer.setSingleShot(true);
    m_pulseTimer.setTimerType(Qt::PreciseTimer);
    m_changed.record = [this](const QString &device, qint32 before, qint32 after, const QString &source,
                              const QString &cause, const QString &note) {
        Q_EMIT journal({device, QString::number(before), QString::number(after), source, cause, note});
    };
    m_changed.changedList = [this] { listChanged(); };
    m_changed.overridden = [this](const QString &device) { overridden(device); };
    // A pulse ends on time whatever else runs: between ticks, inside a dialog, inside a tick's speech.
    m_handlers.on(&m_pulseTimer, &QTimer::timeout, [this] {
        m_changed.makeDue(m_plc, m_clock.elapsed());
        // A timer may fire a little early; what is not yet due is waited for again.
        listChanged();
    });
    connect(m_page, &OutputsPage::restoreRequested, this,
            [this](const QString &device) { m_handlers.run([&] { restore(device); }); });
    connect(m_page, &OutputsPage::restoreAllRequested, this,
            [this] { m_handlers.run([&] { restoreAll(); }); });
}

OutputsController::~OutputsController()
{
    m_changed.changedList = nullptr;
    delete m_page.data();
}

OutputsPage *OutputsController::page() const
{
    return m_page;
}

void OutputsController::setNumbering(bool fx)
{
    m_fx = fx;
    m_changed.setNumbering(fx);
}

void OutputsController::listChanged()
{
    m_page->showDevices(m_changed.devices(), m_comment);
    QStringList names;
    for (const ChangedDevice &row : m_changed.devices())
        names.append(row.device);
    if (names != m_watched) {
        m_watched = names;
        Q_EMIT watchChanged();
    }
    const std::optional<qint64> due = m_changed.nextDue();
    if (due)
        m_pulseTimer.start(int(std::max<qint64>(*due - m_clock.elapsed(), 0)));
    else
        m_pulseTimer.stop();
}

void OutputsController::overridden(const QString &device)
{
    const QString text = device + QStringLiteral(" は PLC プログラムが元の値に戻しました");
    m_page->tell(text);
    // Told after the tick, outside whatever handler found it, while the polling goes on.
    m_poll.afterTick(
        this, [this, text] { m_handlers.run([&] { m_handlers.dialogs()->message(m_window, text); }); });
    m_speaker.announce(DeviceToKana(device) + QStringLiteral("プログラム が 戻しました"));
}

void OutputsController::inverted(const QString &device, const Inversion &inversion, const QString &source,
                                 const QString &cause)
{
    if (inversion.outcome != Inversion::Outcome::Written) return;
    // Named as the polling names it, so that one device has one name in the journal and the list.
    const QString shown = shownDeviceName(device, m_fx);
    Q_EMIT deviceWritten(shown, inversion.written != 0, m_clock.elapsed());
    Q_EMIT journal(
        {shown, QString::number(inversion.read), QString::number(inversion.written), source, cause, {}});
    m_changed.written(shown, inversion.read, inversion.written, source);
}

void OutputsController::pulse(const QString &device)
{
    const QString name = device.toUpper();
    const QString shown = shownDeviceName(name, m_fx);
    m_poll.setEnabled(false);
    const Inversion inversion = invertDevice(m_plc, name);
    if (inversion.outcome == Inversion::Outcome::Written) {
        Q_EMIT deviceWritten(shown, inversion.written != 0, m_clock.elapsed());
        m_changed.pulsed(shown, inversion.read, inversion.written, JournalSource::kPc,
                         m_clock.elapsed() + m_pulseMs);
    } else {
        m_page->tell(shown + QStringLiteral(": パルスできません (") +
                     (inversion.outcome == Inversion::Outcome::ReadFailed ? QStringLiteral("読み出し失敗")
                                                                          : QStringLiteral("書き込み失敗")) +
                     u')');
    }
    // As a manual inversion: a read that fails leaves polling off.
    if (inversion.outcome == Inversion::Outcome::ReadFailed) return;
    m_poll.setEnabled(true);
}

void OutputsController::restore(const QString &device)
{
    const bool running = m_poll.isEnabled();
    m_poll.setEnabled(false);
    m_changed.restore(m_plc, device, m_clock.elapsed());
    m_poll.setEnabled(running);
}

void OutputsController::restoreAll()
{
    const bool running = m_poll.isEnabled();
    m_poll.setEnabled(false);
    m_changed.restoreAll(m_plc, m_clock.elapsed());
    m_poll.setEnabled(running);
}

void OutputsController::tick(const PollTick &tick)
{
    if (m_changed.devices().isEmpty()) return;
    // Read with the tick's plan; a device whose word this tick did not read has no value now.
    const auto value = [&](const QString &device) -> std::optional<qint32> {
        const std::optional<WatchedDevice> watched = watchedDevice(device, tick.block.fx);
        if (!watched) return std::nullopt;
        const WatchedValues::Word *word = tick.watched.word(*watched);
        if (!word || !word->readNow) return std::nullopt;
        return tick.watched.value(*watched);
    };
    m_changed.polled(value, m_plc, tick.ms);
}

QList<WatchedDevice> OutputsController::watchedDevices(bool fx) const
{
    QList<WatchedDevice> devices;
    for (const ChangedDevice &row : m_changed.devices())
        if (const std::optional<WatchedDevice> d = watchedDevice(row.device, fx)) devices.append(*d);
    return devices;
}

void OutputsController::closing()
{
    offerRestore(QStringLiteral("変更したままのデバイスがあります。"));
    m_changed.stopRetrying();
}

void OutputsController::stationOpened(int, const QList<JournalRow> &rows, const QString &identity)
{
    // A later open finds what this run did in its own list.
    if (!m_changed.devices().isEmpty()) return;
    const QList<ChangedDevice> left = leftChangedInJournal(rows, m_fx, identity);
    if (left.isEmpty()) return;
    m_changed.adopt(left);
    offerRestoreLater(QStringLiteral("前回の終了時に変更したままのデバイスがあります (ジャーナルより)。"));
}

void OutputsController::offerRestore(const QString &question)
{
    const QStringList devices = m_changed.stillChanged();
    if (devices.isEmpty() || m_asking) return;
    m_asking = true;
    const bool yes = m_handlers.dialogs()->askYesNo(m_window, question + QStringLiteral("\n") +
                                                                  devices.join(QStringLiteral(", ")) +
                                                                  QStringLiteral("\n元の値に戻しますか？"));
    m_asking = false;
    if (yes) {
        restoreAll();
        return;
    }
    for (const QString &device : devices) {
        m_changed.leave(device);
        const ChangedDevice *row = m_changed.find(device);
        Q_EMIT journal({device,
                        QString::number(row->original),
                        QString::number(row->now),
                        JournalSource::kPc,
                        JournalCause::kLeftChanged,
                        {}});
    }
}

void OutputsController::offerRestoreLater(const QString &question)
{
    m_poll.afterTick(this,
                     [this, question] { m_handlers.run([this, &question] { offerRestore(question); }); });
}

void OutputsController::linkLost()
{
    m_askWhenBack = !m_changed.stillChanged().isEmpty();
}

void OutputsController::linkBack()
{
    if (!m_askWhenBack) return;
    m_askWhenBack = false;
    offerRestoreLater(QStringLiteral("通信が復帰しました。変更したままのデバイスがあります。"));
}
