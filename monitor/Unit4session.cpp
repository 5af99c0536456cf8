// The monitor window's wiring check: the check tab, what each tick and the handheld tell the check,
// and the check's file, which outlives a crash.
#include "monitor/Unit4.h"

#include "base/error.h"
#include "comments/commenttablemodel.h"
#include "monitor/checkpage.h"
#include "plc/deviceinversion.h"
#include "remote/requestservice.h"
#include "report/checkpdf.h"
#include "session/checkcsv.h"
#include "session/checkfile.h"
#include "session/checksession.h"
#include "session/checksettings.h"
#include "session/programversion.h"
#include "settings/inifile.h"
#include "speech/speechvoice.h"
#include "ui_Unit4.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QUuid>

namespace {

QList<std::pair<QString, QString>> commentRows(const CommentTableModel &table)
{
    QList<std::pair<QString, QString>> rows;
    for (int r = 1; r < table.rowCountWithHeader(); ++r)
        rows.append({table.cell(r, 0), table.cell(r, 1)});
    return rows;
}

} // namespace

void TForm4::setUpCheck()
{
    m_checkSettings = std::make_unique<CheckSettings>(CheckSettings::load(IniFile(m_settingsPath)));
    m_checkPage = new CheckPage;
    ui->PageControl1->addTab(m_checkPage, QStringLiteral(" 検査 "));
    auto on = [this](QPushButton *button, auto handler) {
        m_handlers.on(button, &QPushButton::clicked, handler, QStringLiteral("配線チェック"));
    };
    on(m_checkPage->startButton, [this] { startCheck(); });
    on(m_checkPage->passButton, [this] { decideCheck(PointStatus::Pass); });
    on(m_checkPage->failButton, [this] { decideCheck(PointStatus::Fail); });
    on(m_checkPage->notApplicableButton, [this] { decideCheck(PointStatus::NotApplicable); });
    on(m_checkPage->skipButton, [this] { showCheckEvents(m_check->skip()); });
    on(m_checkPage->closeButton, [this] { closeCheck(); });
    on(m_checkPage->retestButton, [this] { retestCheck(); });
    on(m_checkPage->exportButton, [this] { exportCheck(); });
}

QString TForm4::checkFolder() const
{
    return m_services.checkFolder.isEmpty() ? CheckFile::defaultFolder() : m_services.checkFolder;
}

bool TForm4::handheldConfirms() const
{
    return m_checkSettings->handheld;
}

void TForm4::openCheck(std::unique_ptr<CheckSession> check, const QString &path, bool resume)
{
    m_checkFile.reset();
    m_check = std::move(check);
    m_checkFile = resume ? CheckFile::resume(path, *m_check) : std::make_unique<CheckFile>(path, *m_check);
    m_checkFile->onError = [this](const QString &message) {
        QTimer::singleShot(0, this, [this, message] { dialogs()->error(this, message); });
    };
    m_checkPage->setOperatorName(m_check->info().operatorName);
    m_checkPage->showUnexpected(QString());
    m_checkPage->showCheck(m_check.get());
}

void TForm4::offerCheckResume()
{
    const QStringList open = CheckFile::openChecks(checkFolder());
    if (open.isEmpty()) return;
    if (!dialogs()->askYesNo(this,
                             QStringLiteral("終了していない検査があります。再開しますか?\n") + open.first()))
        return;
    openCheck(CheckFile::load(open.first()), open.first(), true);
    ui->PageControl1->setCurrentWidget(m_checkPage);
}

void TForm4::startCheck()
{
    if (m_checkPage->operatorName().isEmpty())
        throw Error(QStringLiteral("Enter the operator's name first."));
    const MonitoredBlock block = monitoredBlock();
    CheckInfo info;
    info.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    info.station = Gb_PLCStationNo;
    info.cpu = ui->Edit9->text();
    info.operatorName = m_checkPage->operatorName();
    info.started = QDateTime::currentDateTimeUtc();
    info.version = programVersion();
    info.fx = GB_fxFlag;
    info.mode = m_checkPage->guided() ? CheckMode::Guided : CheckMode::Free;
    info.autoPass = m_checkSettings->autoPass;
    info.pairs = m_checkSettings->pairs;
    info.responseMs = m_checkSettings->responseMs;
    QList<CheckPoint> points;
    if (m_checkPage->scope() == 0) {
        info.block = block.deviceName(0) + u'–' + block.deviceName(kBlockFlags - 1);
        points = rangePoints(block.letter, block.start, block.start + kBlockFlags - 1, block.fx,
                             [this](const QString &device) { return commentOf(device); });
    } else {
        info.block = QStringLiteral("X, Y (コメントあり)");
        points = commentedPoints(commentRows(*m_xComments) + commentRows(*m_yComments), GB_fxFlag);
        if (points.isEmpty()) throw Error(QStringLiteral("No X or Y device has a comment."));
    }
    if (m_check && !m_check->isClosed() &&
        !dialogs()->askYesNo(this, QStringLiteral("検査中の検査を終了して新しい検査を始めますか?")))
        return;
    if (m_check && !m_check->isClosed()) m_check->close(info.started);
    auto check = std::make_unique<CheckSession>(info, points);
    openCheck(std::move(check), CheckFile::newPath(checkFolder(), info.station, info.started), false);
}

void TForm4::retestCheck()
{
    if (!m_check) return;
    const CheckInfo old = m_check->info();
    CheckInfo info =
        retestInfo(old, QUuid::createUuid().toString(QUuid::WithoutBraces), QDateTime::currentDateTimeUtc());
    if (!m_checkPage->operatorName().isEmpty()) info.operatorName = m_checkPage->operatorName();
    info.version = programVersion();
    auto check = std::make_unique<CheckSession>(info, retestPoints(old, m_check->points()));
    openCheck(std::move(check), CheckFile::newPath(checkFolder(), info.station, info.started), false);
}

void TForm4::closeCheck()
{
    if (!m_check || m_check->isClosed()) return;
    m_check->close(QDateTime::currentDateTimeUtc());
    m_checkFile->sync(m_clock.elapsed(), true);
    m_checkPage->showCheck(m_check.get());
}

void TForm4::decideCheck(PointStatus status)
{
    if (!m_check) return;
    const int chosen = m_checkPage->chosenPoint();
    const int point = chosen >= 0 ? chosen : m_check->current();
    const QString by = m_checkPage->operatorName();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<CheckEvent> events;
    if (status == PointStatus::Pass)
        events = m_check->pass(point, by, now);
    else if (status == PointStatus::Fail)
        events = m_check->fail(point, m_checkPage->remark(), by, now);
    else
        events = m_check->notApplicable(point, m_checkPage->remark(), by, now);
    m_checkPage->clearRemark();
    showCheckEvents(events);
}

void TForm4::exportCheck()
{
    if (!m_check) return;
    const QString name = dialogs()->saveFileName(this, QString(), QStringLiteral("CSV (*.csv)"));
    if (name.isEmpty()) return;
    const QString csvPath =
        name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".csv");
    const QByteArray csv = checkCsv(m_check->points());
    QSaveFile file(csvPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(csvPath, file.errorString()));
    const QString pdfPath = csvPath.left(csvPath.size() - 4) + QStringLiteral(".pdf");
    writeCheckPdf(m_check->info(), m_check->points(), csv, pdfPath);
}

void TForm4::observeCheck(const MonitoredBlock &block, const BlockPoll &poll, const WordStates &before)
{
    if (!m_check || m_check->isClosed()) return;
    showCheckEvents(
        m_check->observe(checkTick(block, poll, before, QDateTime::currentDateTimeUtc(), m_clock.elapsed())));
}

void TForm4::keepCheck()
{
    if (!m_check) return;
    m_checkFile->sync(m_clock.elapsed());
    if (!m_check->isClosed()) showCheckEvents(m_check->advanceTime(m_clock.elapsed()));
}

void TForm4::noteCheckOutput(const QString &device, const Inversion &inversion)
{
    if (m_check && inversion.outcome == Inversion::Outcome::Written)
        m_check->noteOutputWritten(device, inversion.written != 0, m_clock.elapsed());
}

void TForm4::noteCheckChatter(const QString &device)
{
    if (m_check) m_check->noteChatter(device);
}

QString TForm4::confirmCheck(const RequestAnswer &answer)
{
    static const QString kTaken = QStringLiteral("OK");
    static const QString kRefused = QStringLiteral("NG");
    if (!m_check || m_check->isClosed()) return kRefused;
    const QString by = m_check->info().operatorName;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    try {
        if (*answer.confirmation == RemoteCommand::Skip)
            showCheckEvents(m_check->skip());
        else if (*answer.confirmation == RemoteCommand::Pass)
            showCheckEvents(m_check->pass(m_check->current(), by, now));
        else
            showCheckEvents(m_check->fail(m_check->current(), answer.remark, by, now));
    } catch (const Error &) {
        return kRefused; // no point to confirm: the terminal is told, the window goes on
    }
    return kTaken;
}

void TForm4::showCheckEvents(const QList<CheckEvent> &events)
{
    for (const CheckEvent &event : events) {
        if (event.kind == CheckEvent::Kind::Next || event.point < 0) continue;
        const QString device = m_check->points()[event.point].device;
        const QString text = (event.kind == CheckEvent::Kind::Unexpected ? QStringLiteral("想定外 ")
                                                                         : QStringLiteral("応答なし ")) +
                             device;
        m_checkPage->showUnexpected(text);
        if (ui->CheckBox2->isChecked() && SpeechReady) speakAnnouncement(text);
    }
    m_checkPage->showCheck(m_check.get());
}
