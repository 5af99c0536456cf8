#include "monitor/checkcontroller.h"

#include "base/clock.h"
#include "base/error.h"
#include "monitor/checkpage.h"
#include "monitoring/polltick.h"
#include "remote/requestservice.h"
#include "report/reportjob.h"
#include "session/checkfile.h"
#include "session/checkhistory.h"
#include "session/checksession.h"
#include "session/pastchecks.h"
#include "session/programversion.h"
#include "speech/speaker.h"
#include "widgets/handlers.h"
#include "widgets/polltimer.h"

#include <QPushButton>
#include <QUuid>

namespace {

constexpr int kKeepEveryMs = 250;
// More than a machine's panel; a typing error of a digit more stays a message, not a long wait.
constexpr int kMaxRangePoints = 4096;

QString pastCheckLine(const PastCheck &c)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    return QStringLiteral("局 %1  %2 – %3  %4  %5  合格 %6  不合格 %7  対象外 %8  未判定 %9")
        .arg(c.info.station)
        .arg(c.info.started.toLocalTime().toString(format),
             c.info.closed.isValid() ? c.info.closed.toLocalTime().toString(QStringLiteral("HH:mm"))
                                     : QStringLiteral("(未終了)"),
             c.info.operatorName, c.info.block)
        .arg(c.passed)
        .arg(c.failed)
        .arg(c.notApplicable)
        .arg(c.undecided());
}

} // namespace

CheckController::CheckController(const Handlers &handlers, PollTimer &poll, const CheckSettings &settings,
                                 const QString &folder, Clock &clock, Speaker &speaker, CommentLookup comment,
                                 CommentEntries entries, QWidget *window, QObject *parent)
    : QObject(parent), m_handlers(handlers), m_poll(poll), m_settings(settings), m_folder(folder),
      m_clock(clock), m_speaker(speaker), m_comment(std::move(comment)), m_entries(std::move(entries)),
      m_window(window), m_page(new CheckPage)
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
    on(m_page->openPastButton, [this] { openPast(); });
    connect(m_page, &CheckPage::pointChosen, this, [this](int point) {
        m_handlers.run([this, point] { choose(point); }, QStringLiteral("配線チェック"));
    });
    m_timer.setInterval(kKeepEveryMs);
    m_handlers.on(&m_timer, &QTimer::timeout, [this] { keep(); });
    m_timer.start();
    listPast();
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
    m_paused = false;
    m_page->showPaused(QString());
    m_file = resume ? CheckFile::resume(path, *m_check) : std::make_unique<CheckFile>(path, *m_check);
    m_file->onError = [this](const QString &message) {
        m_poll.afterTick(this, [this, message] { m_handlers.dialogs()->error(m_window, message); });
    };
    // The tab shows again only what the file is told changed.
    m_check->onChange = [this, write = m_check->onChange](int point) {
        if (write) write(point);
        m_page->pointChanged(point);
    };
    m_speaker.setQueued(!m_check->isClosed());
    m_page->setOperatorName(m_check->info().operatorName);
    m_page->showCheck(m_check.get());
    // Resumed at start, or begun before PLC OPEN: nothing is read until then, and the tab says why.
    if (!m_stationOpen) pauseClosed();
    listPast();
    Q_EMIT watchChanged();
}

void CheckController::listPast()
{
    m_past = pastChecks(m_folder);
    QStringList lines;
    for (const PastCheck &c : std::as_const(m_past))
        lines.append(pastCheckLine(c));
    m_page->setPastChecks(lines);
}

void CheckController::openPast()
{
    const int chosen = m_page->pastChosen();
    if (chosen < 0 || chosen >= m_past.size()) return;
    if (m_check && !m_check->isClosed()) throw Error(QStringLiteral("Close the open check first."));
    const QString path = m_past[chosen].path;
    std::unique_ptr<CheckSession> check = CheckFile::load(path);
    // One left open by a crash goes on where it was; a closed one is only read.
    if (!check->isClosed()) {
        open(std::move(check), path, true);
        return;
    }
    m_file.reset();
    m_check = std::move(check);
    m_paused = false;
    m_page->showPaused(QString());
    m_speaker.setQueued(false);
    m_page->setOperatorName(m_check->info().operatorName);
    m_page->showCheck(m_check.get());
    Q_EMIT watchChanged();
}

QList<WatchedDevice> CheckController::watchedDevices() const
{
    QList<WatchedDevice> devices;
    if (!m_check || m_check->isClosed()) return devices;
    QStringList names;
    for (const CheckPoint &p : m_check->points())
        names.append(p.device);
    for (const QString &name : names + m_check->answeringInputs())
        if (const std::optional<WatchedDevice> d = watchedDevice(name, m_check->info().fx))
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

void CheckController::opened(int station, const QString &identity)
{
    m_station = station;
    m_identity = identity;
    m_stationOpen = true;
}

void CheckController::linkState(const QString &mark)
{
    m_page->showLink(mark);
}

void CheckController::closed()
{
    m_stationOpen = false;
    if (m_check && !m_check->isClosed()) pauseClosed();
}

void CheckController::pauseClosed()
{
    pause(
        QStringLiteral("一時停止: PLC が閉じています。局 %1 を開くと続きます").arg(m_check->info().station));
}

bool CheckController::isOwnStation(int station) const
{
    const CheckInfo &info = m_check->info();
    // Checks begun before stations had an identity go by the number alone.
    return station == info.station && (info.identity.isEmpty() || info.identity == m_identity);
}

void CheckController::pause(const QString &why)
{
    m_paused = true;
    m_page->showPaused(why);
}

void CheckController::start()
{
    if (m_page->operatorName().isEmpty()) throw Error(QStringLiteral("Enter the operator's name first."));
    CheckInfo info;
    info.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    info.station = m_station;
    info.identity = m_identity;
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
    } else if (m_page->scope() == 2) {
        const std::optional<BitDevice> from = parseBitDevice(m_page->rangeFrom(), m_block.fx);
        const std::optional<BitDevice> to = parseBitDevice(m_page->rangeTo(), m_block.fx);
        if (!from || !to || from->letter != to->letter || from->number > to->number)
            throw Error(QStringLiteral("The range needs two devices of one letter, the first one first: "
                                       "X000 and X377."));
        if (to->number - from->number >= kMaxRangePoints)
            throw Error(QStringLiteral("A range holds at most %1 points.").arg(kMaxRangePoints));
        info.block = from->name(m_block.fx) + u'–' + to->name(m_block.fx);
        points = rangePoints(from->letter, from->number, to->number, m_block.fx, m_comment);
    } else {
        info.block = kCommentedBlock;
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
    const qsizetype undecided = m_check->points().size() - m_check->decidedCount();
    if (undecided > 0 &&
        !m_handlers.dialogs()->askYesNo(
            m_window, QStringLiteral("未判定の点が %1 点あります (%2 / %3 判定済み)。検査を終了しますか?\n"
                                     "終了した検査は変更できません。再検査で続けられます。")
                          .arg(undecided)
                          .arg(m_check->decidedCount())
                          .arg(m_check->points().size())))
        return;
    m_check->close(m_clock.utcNow());
    m_speaker.setQueued(false);
    m_file->sync(m_clock.elapsed(), true);
    m_page->showCheck(m_check.get());
    listPast();
    Q_EMIT watchChanged();
}

void CheckController::decide(PointStatus status)
{
    if (!m_check) return;
    if (m_paused) throw Error(QStringLiteral("The check is paused while another station is read."));
    const int point = m_check->current();
    if (point < 0) throw Error(QStringLiteral("No point is chosen."));
    const CheckPoint &p = m_check->points()[point];
    if (status == PointStatus::Pass && p.status != PointStatus::SeenOnOff &&
        !m_handlers.dialogs()->askYesNo(m_window,
                                        QStringLiteral("%1 は ON と OFF が確認されていません (ON %2 回, "
                                                       "OFF %3 回)。合格にしますか?")
                                            .arg(p.device)
                                            .arg(p.onCount)
                                            .arg(p.offCount)))
        return;
    const QString by = m_page->operatorName();
    const QDateTime now = m_clock.utcNow();
    QList<CheckEvent> events;
    if (status == PointStatus::Pass)
        events = m_check->pass(point, m_page->remark(), by, now);
    else if (status == PointStatus::Fail)
        events = m_check->fail(point, m_page->remark(), by, now);
    else
        events = m_check->notApplicable(point, m_page->remark(), by, now);
    m_page->clearRemark();
    show(events);
}

void CheckController::choose(int point)
{
    if (!m_check || m_check->isClosed()) return;
    m_check->choose(point);
    m_page->pointChanged(-1);
    m_page->refresh();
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
    exportCheckReport(*m_handlers.dialogs(), m_window, CheckRecord{m_check->info(), m_check->points()},
                      m_folder, csvPath, pdfPath);
}

void CheckController::tick(const PollTick &tick)
{
    m_station = tick.station;
    m_cpu = tick.cpuName;
    m_block = tick.block;
    if (!m_check || m_check->isClosed()) return;
    if (!isOwnStation(tick.station)) {
        if (!m_paused)
            pause(QStringLiteral("一時停止: この検査は局 %1 のものです。局 %2 の変化は記録しません")
                      .arg(m_check->info().station)
                      .arg(tick.station));
        return;
    }
    if (m_paused) {
        // What happened meanwhile was not seen: the first read back is where things stand.
        m_paused = false;
        m_page->showPaused(QString());
        m_check->resync();
    }
    QList<CheckEvent> events = m_check->observe(CheckTick{tick.watched, tick.utc, tick.ms});
    // An answer this tick read counts before the time runs out.
    events += m_check->advanceTime(tick.ms);
    show(events);
}

void CheckController::keep()
{
    if (!m_check || !m_file) return;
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
    try {
        return confirmed(*answer.confirmation, answer.remark);
    } catch (const Error &) {
        return QStringLiteral("NG"); // the terminal is told, the window goes on
    }
}

QString CheckController::confirmed(RemoteCommand command, const QString &remark)
{
    static const QString kRefused = QStringLiteral("NG");
    if (!m_check || m_check->isClosed() || m_paused) return kRefused;
    const int point = m_check->current();
    if (point < 0) return kRefused;
    const CheckPoint &p = m_check->points()[point];
    if (command == RemoteCommand::Point) return (p.device + u' ' + p.comment).trimmed();
    if (command == RemoteCommand::Skip) {
        if (m_check->expected() < 0) return kRefused;
        const QString skipped = m_check->points()[m_check->expected()].device;
        show(m_check->skip());
        return QStringLiteral("OK ") + skipped;
    }
    // In free mode a confirmation must not guess between points that moved together.
    if (m_check->info().mode == CheckMode::Free && m_check->chosen() < 0) {
        const QList<int> moved = m_check->recentlyMoved(m_clock.elapsed(), m_settings.confirmMs);
        if (moved.size() > 1) {
            QStringList devices;
            for (const int m : moved)
                devices.append(m_check->points()[m].device);
            return QStringLiteral("?? ") + devices.join(u' ');
        }
    }
    const QString device = p.device;
    const QString by = m_check->info().operatorName;
    const QDateTime now = m_clock.utcNow();
    if (command == RemoteCommand::Pass) {
        // Nobody at the window can be asked: a point never seen on is passed there, not here. One held on
        // while it is confirmed is fine.
        if (p.onCount == 0) return kRefused + u' ' + device;
        show(m_check->pass(point, QString(), by, now));
    } else {
        show(m_check->fail(point, remark, by, now));
    }
    return QStringLiteral("OK ") + device;
}

void CheckController::show(const QList<CheckEvent> &events)
{
    for (const CheckEvent &event : events) {
        if (event.kind == CheckEvent::Kind::Next || event.point < 0) continue;
        const QString device = m_check->points()[event.point].device;
        const QString text = (event.kind == CheckEvent::Kind::Unexpected ? QStringLiteral("想定外 ")
                                                                         : QStringLiteral("応答なし ")) +
                             device;
        m_page->showUnexpected(event.point, text);
        m_speaker.announce(text);
    }
    if (!events.isEmpty()) m_page->pointChanged(-1);
    m_page->refresh();
}
