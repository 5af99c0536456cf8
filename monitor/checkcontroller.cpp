#include "monitor/checkcontroller.h"

#include "base/clock.h"
#include "base/error.h"
#include "monitor/checkpage.h"
#include "monitoring/polltick.h"
#include "remote/requestservice.h"
#include "report/reportjob.h"
#include "session/checkfile.h"
#include "session/checksession.h"
#include "session/programversion.h"
#include "speech/speaker.h"
#include "widgets/handlers.h"

#include <QPushButton>
#include <QUuid>

namespace {

constexpr int kKeepEveryMs = 250;

} // namespace

CheckController::CheckController(const Handlers &handlers, const CheckSettings &settings,
                                 const QString &folder, Clock &clock, Speaker &speaker, CommentLookup comment,
                                 CommentEntries entries, QWidget *window, QObject *parent)
    : QObject(parent), m_handlers(handlers), m_settings(settings), m_folder(folder), m_clock(clock),
      m_speaker(speaker), m_comment(std::move(comment)), m_entries(std::move(entries)), m_window(window),
      m_page(new CheckPage)
{
    auto on = [this](QPushButton *button, auto handler) {
        m_handlers.on(button, &QPushButton::clicked, handler, QStringLiteral("配線チェック"));
    };
    on(m_page->startButton, [this] { start(); });
    on(m_page->passButton, [this] { decide(PointStatus::Pass); });
    on(m_page->failButton, [this] { decide(PointStatus::Fail); });
    on(m_page->notApplicableButton, [this] { decide(PointStatus::NotApplicable); });
    on(m_page->skipButton, [this] { skip(); });
    on(m_page->closeButton, [this] { close(); });
    on(m_page->retestButton, [this] { retest(); });
    on(m_page->exportButton, [this] { exportReport(); });
    m_timer.setInterval(kKeepEveryMs);
    m_handlers.on(&m_timer, &QTimer::timeout, [this] { keep(); });
    m_timer.start();
}

CheckController::~CheckController()
{
    delete m_page.data();
}

CheckPage *CheckController::page() const
{
    return m_page;
}

void CheckController::open(std::unique_ptr<CheckSession> check, const QString &path, bool resume)
{
    m_file.reset();
    m_check = std::move(check);
    m_file = resume ? CheckFile::resume(path, *m_check) : std::make_unique<CheckFile>(path, *m_check);
    m_file->onError = [this](const QString &message) {
        QTimer::singleShot(0, this, [this, message] { m_handlers.dialogs()->error(m_window, message); });
    };
    m_page->setOperatorName(m_check->info().operatorName);
    m_page->showUnexpected(QString());
    m_page->showCheck(m_check.get());
    Q_EMIT watchChanged();
}

QList<WatchedDevice> CheckController::watchedDevices() const
{
    QList<WatchedDevice> devices;
    if (!m_check || m_check->isClosed()) return devices;
    for (const CheckPoint &p : m_check->points())
        if (const std::optional<WatchedDevice> d = watchedDevice(p.device, m_check->info().fx))
            devices.append(*d);
    return devices;
}

void CheckController::offerResume()
{
    const QStringList open = CheckFile::openChecks(m_folder);
    if (open.isEmpty()) return;
    if (!m_handlers.dialogs()->askYesNo(
            m_window, QStringLiteral("終了していない検査があります。再開しますか?\n") + open.first()))
        return;
    this->open(CheckFile::load(open.first()), open.first(), true);
    Q_EMIT resumed();
}

void CheckController::opened(int station)
{
    m_station = station;
}

void CheckController::start()
{
    if (m_page->operatorName().isEmpty()) throw Error(QStringLiteral("Enter the operator's name first."));
    CheckInfo info;
    info.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    info.station = m_station;
    info.cpu = m_cpu;
    info.operatorName = m_page->operatorName();
    info.started = m_clock.utcNow();
    info.version = programVersion();
    info.fx = m_block.fx;
    info.mode = m_page->guided() ? CheckMode::Guided : CheckMode::Free;
    info.autoPass = m_settings.autoPass;
    info.pairs = m_settings.pairs;
    info.responseMs = m_settings.responseMs;
    QList<CheckPoint> points;
    if (m_page->scope() == 0) {
        info.block = m_block.deviceName(0) + u'–' + m_block.deviceName(kBlockFlags - 1);
        points = rangePoints(m_block.letter, m_block.start, m_block.start + kBlockFlags - 1, m_block.fx,
                             m_comment);
    } else {
        info.block = QStringLiteral("X, Y (コメントあり)");
        points = commentedPoints(m_entries(), m_block.fx);
        if (points.isEmpty()) throw Error(QStringLiteral("No X or Y device has a comment."));
    }
    if (m_check && !m_check->isClosed() &&
        !m_handlers.dialogs()->askYesNo(m_window,
                                        QStringLiteral("検査中の検査を終了して新しい検査を始めますか?")))
        return;
    if (m_check && !m_check->isClosed()) m_check->close(info.started);
    auto check = std::make_unique<CheckSession>(info, points);
    open(std::move(check), CheckFile::newPath(m_folder, info.station, info.started), false);
}

void CheckController::retest()
{
    if (!m_check) return;
    const CheckInfo old = m_check->info();
    CheckInfo info = retestInfo(old, QUuid::createUuid().toString(QUuid::WithoutBraces), m_clock.utcNow());
    if (!m_page->operatorName().isEmpty()) info.operatorName = m_page->operatorName();
    info.version = programVersion();
    auto check = std::make_unique<CheckSession>(info, retestPoints(old, m_check->points()));
    open(std::move(check), CheckFile::newPath(m_folder, info.station, info.started), false);
}

void CheckController::close()
{
    if (!m_check || m_check->isClosed()) return;
    m_check->close(m_clock.utcNow());
    m_file->sync(m_clock.elapsed(), true);
    m_page->showCheck(m_check.get());
    Q_EMIT watchChanged();
}

void CheckController::decide(PointStatus status)
{
    if (!m_check) return;
    const int chosen = m_page->chosenPoint();
    const int point = chosen >= 0 ? chosen : m_check->current();
    const QString by = m_page->operatorName();
    const QDateTime now = m_clock.utcNow();
    QList<CheckEvent> events;
    if (status == PointStatus::Pass)
        events = m_check->pass(point, by, now);
    else if (status == PointStatus::Fail)
        events = m_check->fail(point, m_page->remark(), by, now);
    else
        events = m_check->notApplicable(point, m_page->remark(), by, now);
    m_page->clearRemark();
    show(events);
}

void CheckController::skip()
{
    if (m_check) show(m_check->skip());
}

void CheckController::exportReport()
{
    if (!m_check) return;
    const QString name =
        m_handlers.dialogs()->saveFileName(m_window, QString(), QStringLiteral("CSV (*.csv)"));
    if (name.isEmpty()) return;
    const QString csvPath =
        name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".csv");
    const QString pdfPath = csvPath.left(csvPath.size() - 4) + QStringLiteral(".pdf");
    exportCheckReport(*m_handlers.dialogs(), m_window, m_check->info(), m_check->points(), csvPath, pdfPath);
}

void CheckController::tick(const PollTick &tick)
{
    m_station = tick.station;
    m_cpu = tick.cpuName;
    m_block = tick.block;
    if (!m_check || m_check->isClosed()) return;
    show(m_check->observe(checkTick(tick.block, tick.poll, tick.before, tick.utc, tick.ms)));
}

void CheckController::keep()
{
    if (!m_check) return;
    m_file->sync(m_clock.elapsed());
    if (!m_check->isClosed()) show(m_check->advanceTime(m_clock.elapsed()));
}

void CheckController::outputWritten(const QString &device, bool on, qint64 ms)
{
    if (m_check && !m_check->isClosed()) m_check->noteOutputWritten(device, on, ms);
}

void CheckController::chattering(const QString &device)
{
    if (m_check && !m_check->isClosed()) m_check->noteChatter(device);
}

QString CheckController::confirm(const RequestAnswer &answer)
{
    static const QString kTaken = QStringLiteral("OK");
    static const QString kRefused = QStringLiteral("NG");
    if (!m_check || m_check->isClosed()) return kRefused;
    const QString by = m_check->info().operatorName;
    const QDateTime now = m_clock.utcNow();
    try {
        if (*answer.confirmation == RemoteCommand::Skip)
            show(m_check->skip());
        else if (*answer.confirmation == RemoteCommand::Pass)
            show(m_check->pass(m_check->current(), by, now));
        else
            show(m_check->fail(m_check->current(), answer.remark, by, now));
    } catch (const Error &) {
        return kRefused; // no point to confirm: the terminal is told, the window goes on
    }
    return kTaken;
}

void CheckController::show(const QList<CheckEvent> &events)
{
    for (const CheckEvent &event : events) {
        if (event.kind == CheckEvent::Kind::Next || event.point < 0) continue;
        const QString device = m_check->points()[event.point].device;
        const QString text = (event.kind == CheckEvent::Kind::Unexpected ? QStringLiteral("想定外 ")
                                                                         : QStringLiteral("応答なし ")) +
                             device;
        m_page->showUnexpected(text);
        m_speaker.announce(text);
    }
    m_page->showCheck(m_check.get());
}
