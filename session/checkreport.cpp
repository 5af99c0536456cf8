#include "session/checkreport.h"

#include <QCryptographicHash>

#include <cstdlib>

namespace {

constexpr int kDeviceChars = 8;
constexpr int kCommentChars = 24;
constexpr int kRemarkChars = 36;
constexpr int kRetestRemarkChars = 26;
constexpr int kNameChars = 10;
constexpr int kFlagsChars = 24;
constexpr int kHeadChars = 60;

int group(PointStatus status)
{
    switch (status) {
    case PointStatus::Fail:
        return 0;
    case PointStatus::New:
    case PointStatus::SeenOn:
    case PointStatus::SeenOnOff:
        return 1;
    case PointStatus::NotApplicable:
        return 2;
    case PointStatus::Pass:
        break;
    }
    return 3;
}

QString shortTime(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("dd HH:mm:ss")) : QString();
}

// Each cell stays one line: a long text is cut, the CSV keeps it whole.
QString cut(const QString &text, int chars)
{
    return text.size() <= chars ? text : text.left(chars - 1) + u'…';
}

QString zoneText(const QDateTime &utc)
{
    const int minutes = utc.toLocalTime().offsetFromUtc() / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(QChar(minutes < 0 ? u'-' : u'+'))
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QList<int> reportOrder(const QList<CheckPoint> &points)
{
    QList<int> order;
    for (int g = 0; g <= 3; ++g)
        for (int i = 0; i < points.size(); ++i)
            if (group(points[i].status) == g) order.append(i);
    return order;
}

QString localTimeText(const QDateTime &utc)
{
    if (!utc.isValid()) return QString();
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + zoneText(utc);
}

CheckReport checkReport(const CheckInfo &info, const QList<CheckPoint> &points)
{
    return checkReport(checkAlone(info, points));
}

CheckReport checkReport(const CheckHistory &history)
{
    const CheckInfo &info = history.checks.constLast();
    const CheckInfo &first = history.checks.constFirst();
    const QList<CheckPoint> &points = history.points;
    const bool retests = history.hasRetests();
    CheckReport report;
    report.title = QStringLiteral("配線チェック報告書");
    int counts[4] = {};
    for (const CheckPoint &p : points)
        ++counts[group(p.status)];
    const QDateTime zoneOf = info.started.isValid() ? info.started : QDateTime::currentDateTimeUtc();
    report.head = {
        {QStringLiteral("局番"), QString::number(info.station)},
        {QStringLiteral("CPU"), cut(info.cpu, kHeadChars)},
        {QStringLiteral("ブロック"), cut(first.block, kHeadChars)},
        {QStringLiteral("検査者"), cut(info.operatorName, kHeadChars)},
        {QStringLiteral("開始"), localTimeText(first.started)},
        {QStringLiteral("終了"),
         info.closed.isValid() ? localTimeText(info.closed) : QStringLiteral("(検査中)")},
        {QStringLiteral("方式"),
         info.mode == CheckMode::Guided ? QStringLiteral("順番") : QStringLiteral("自由")},
        {QStringLiteral("プログラム"), cut(QStringLiteral("Corvessa ") + info.version, kHeadChars)},
        {QStringLiteral("検査 ID"), cut(info.id, kHeadChars)},
        {QStringLiteral("再検査元"), cut(info.retestOf, kHeadChars)},
    };
    if (retests) {
        // Which check each line's "検査" names, and where the history had to begin.
        if (!history.missing.isEmpty())
            report.head.append({QStringLiteral("前の検査"),
                                cut(history.missing + QStringLiteral(" (ファイルなし)"), kHeadChars)});
        for (int c = 0; c < history.checks.size(); ++c) {
            const CheckInfo &check = history.checks[c];
            report.head.append(
                {history.label(c), cut(QStringLiteral("%1  %2  %3")
                                           .arg(localTimeText(check.started), check.operatorName, check.id),
                                       kHeadChars)});
        }
    }
    report.summary =
        QStringLiteral("点数 %1: 不合格 %2, 未判定 %3, 対象外 %4, 合格 %5    時刻は現地時間 (%6)")
            .arg(points.size())
            .arg(counts[0])
            .arg(counts[1])
            .arg(counts[2])
            .arg(counts[3])
            .arg(zoneText(zoneOf));
    // With retests a line says which check its record is from; the remark gives it the room.
    report.columns = {
        {QStringLiteral("デバイス"), 5, false}, {QStringLiteral("コメント"), 20, false},
        {QStringLiteral("判定"), 6, false},     {QStringLiteral("初回 ON"), 7, false},
        {QStringLiteral("初回 OFF"), 7, false}, {QStringLiteral("ON"), 3, true},
        {QStringLiteral("OFF"), 3, true},       {QStringLiteral("最短 ms"), 4, true},
        {QStringLiteral("フラグ"), 9, false},   {QStringLiteral("備考"), retests ? 17 : 23, false},
        {QStringLiteral("確認者"), 6, false},   {QStringLiteral("確認"), 7, false}};
    if (retests) report.columns.append({QStringLiteral("検査"), 6, false});
    const QList<int> order = reportOrder(points);
    report.rows.reserve(order.size());
    for (const int i : order) {
        const CheckPoint &p = points[i];
        QStringList cells{cut(p.device, kDeviceChars),
                          cut(p.comment, kCommentChars),
                          statusLabel(p.status),
                          shortTime(p.firstOn),
                          shortTime(p.firstOff),
                          QString::number(p.onCount),
                          QString::number(p.offCount),
                          p.shortestOnMs ? QString::number(*p.shortestOnMs) : QString(),
                          cut(flagsLabel(p.flags), kFlagsChars),
                          cut(p.remark, retests ? kRetestRemarkChars : kRemarkChars),
                          cut(p.confirmedBy, kNameChars),
                          shortTime(p.confirmedAt)};
        if (retests) cells.append(history.label(history.from.value(i)));
        report.rows.append({cells, p.status == PointStatus::Fail});
    }
    report.signatures = {QStringLiteral("検査者"), QStringLiteral("確認者"), QStringLiteral("承認者")};
    return report;
}

QString csvDigest(const QByteArray &csv)
{
    return QString::fromLatin1(QCryptographicHash::hash(csv, QCryptographicHash::Sha256).toHex());
}

QString reportFooter(const QString &digest, int page, int pages)
{
    return QStringLiteral("CSV SHA-256: %1    %2 / %3").arg(digest).arg(page).arg(pages);
}
