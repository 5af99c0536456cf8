// The monitor window's record of what it sees and does: the journal rows, the data state and the link
// announcements, and the journal tab's way back to a device.
#include "monitor/Unit4.h"

#include "journal/journal.h"
#include "monitor/datastateview.h"
#include "monitor/journalpage.h"
#include "monitoring/datastate.h"
#include "plc/deviceinversion.h"
#include "speech/speechvoice.h"
#include "ui_Unit4.h"

void TForm4::journalBlockSelected(const QString &before, const QString &source)
{
    m_journal->record(QString(), before, blockText(), source, JournalCause::kBlockSelected);
}

void TForm4::journalInversion(const QString &device, const Inversion &inversion, const QString &source,
                              const QString &cause)
{
    if (inversion.outcome != Inversion::Outcome::Written) return;
    // Named as the polling names it, so that one device has one name in the journal and the list.
    const QString shown = shownDeviceName(device, GB_fxFlag);
    noteCheckOutput(shown, inversion);
    m_journal->record(shown, QString::number(inversion.read), QString::number(inversion.written), source,
                      cause, commentOf(shown));
    trackWrite(shown, inversion, source);
}

QString TForm4::commentOf(const QString &device) const
{
    try {
        return GetDeviceComment(device);
    } catch (const std::exception &) {
        return {};
    }
}

void TForm4::updateDataState()
{
    const qint64 now = m_clock.elapsed();
    const DataState state = m_freshness.state(now);
    const QString reason = m_freshness.reason(now);
    m_dataStateView->show(state, dataStateMark(state, m_freshness.age(now), reason));
    const bool lost = state == DataState::LastKnown || state == DataState::NoConnection;
    if (m_linkWasCurrent && !m_linkLost && lost) {
        m_linkLost = true;
        linkChanged(true);
        m_journal->record(QString(), QString(), QString(), JournalSource::kPlc, JournalCause::kLinkLost,
                          reason);
        if (ui->CheckBox2->isChecked() && SpeechReady) speakAnnouncement(QStringLiteral("通信断"));
    } else if (m_linkLost && state == DataState::Current) {
        m_linkLost = false;
        linkChanged(false);
        m_journal->record(QString(), QString(), QString(), JournalSource::kPlc, JournalCause::kLinkBack);
        if (ui->CheckBox2->isChecked() && SpeechReady) speakAnnouncement(QStringLiteral("通信復帰"));
    }
    m_linkWasCurrent = m_linkWasCurrent || state == DataState::Current;
}

void TForm4::showJournalOf(int station)
{
    if (station == m_journal->station()) return;
    m_journal->setStation(station);
    m_journalPage->load(m_journal->folder(), station);
}

void TForm4::showDevice(const QString &device)
{
    setManualField(device.startsWith(u'Y', Qt::CaseInsensitive), device.toUpper());
    ui->Edit11->setText(commentOf(device.toUpper()));
    ui->PageControl1->setCurrentIndex(0);
}
