#include "session/checkreport.h"

#include <QCryptographicHash>

namespace {

constexpr int kCommentChars = 24;
constexpr int kRemarkChars = 36;
constexpr int kNameChars = 10;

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

QString localTime(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString shortTime(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("dd HH:mm:ss")) : QString();
}

// Each line stays one line: a long comment is cut, the CSV keeps it whole.
QString cut(const QString &text, int chars)
{
    return text.size() <= chars ? text : text.left(chars - 1) + u'…';
}

QString cell(const QString &text, const QString &attributes = {})
{
    return QStringLiteral("<td%1>%2</td>").arg(attributes, text.toHtmlEscaped());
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

QString checkReportHtml(const CheckInfo &info, const QList<CheckPoint> &points)
{
    int counts[4] = {};
    for (const CheckPoint &p : points)
        ++counts[group(p.status)];
    QString html =
        QStringLiteral("<html><body style=\"font-size:7pt\">"
                       "<p style=\"font-size:14pt; font-weight:bold; margin:0\">配線チェック報告書</p>"
                       "<table cellspacing=\"0\" cellpadding=\"1\" width=\"100%\" style=\"margin-top:4px\">");
    const QList<std::pair<QString, QString>> head = {
        {QStringLiteral("局番"), QString::number(info.station)},
        {QStringLiteral("CPU"), info.cpu},
        {QStringLiteral("ブロック"), info.block},
        {QStringLiteral("検査者"), info.operatorName},
        {QStringLiteral("開始"), localTime(info.started)},
        {QStringLiteral("終了"), info.closed.isValid() ? localTime(info.closed) : QStringLiteral("(検査中)")},
        {QStringLiteral("方式"),
         info.mode == CheckMode::Guided ? QStringLiteral("順番") : QStringLiteral("自由")},
        {QStringLiteral("プログラム"), QStringLiteral("Corvessa ") + info.version},
        {QStringLiteral("検査 ID"), info.id},
        {QStringLiteral("再検査元"), info.retestOf},
    };
    for (int i = 0; i < head.size(); i += 2) {
        html += QStringLiteral("<tr>");
        for (int j = i; j < i + 2; ++j)
            html += cell(head[j].first, QStringLiteral(" width=\"10%\" style=\"font-weight:bold\"")) +
                    cell(head[j].second, QStringLiteral(" width=\"40%\""));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral(
                "</table><p style=\"margin:4px 0\">点数 %1: 不合格 %2, 未判定 %3, 対象外 %4, 合格 %5</p>")
                .arg(points.size())
                .arg(counts[0])
                .arg(counts[1])
                .arg(counts[2])
                .arg(counts[3]);
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"1\" width=\"100%\" "
                           "style=\"border-collapse:collapse; border-color:#808080\"><thead><tr "
                           "style=\"background-color:#d0d0d0\">");
    const std::pair<const char *, int> columns[] = {
        {"デバイス", 5}, {"コメント", 20}, {"判定", 6},   {"初回 ON", 7}, {"初回 OFF", 7}, {"ON", 3},
        {"OFF", 3},      {"最短 ms", 4},   {"フラグ", 9}, {"備考", 23},   {"確認者", 6},   {"確認", 7}};
    for (const auto &[title, percent] : columns)
        html += QStringLiteral("<th width=\"%2%\">%1</th>").arg(QString::fromUtf8(title)).arg(percent);
    html += QStringLiteral("</tr></thead>");
    for (const int i : reportOrder(points)) {
        const CheckPoint &p = points[i];
        const QString shade =
            p.status == PointStatus::Fail ? QStringLiteral(" style=\"background-color:#ffd0d0\"") : QString();
        html += QStringLiteral("<tr%1>").arg(shade) + cell(p.device) + cell(cut(p.comment, kCommentChars)) +
                cell(statusLabel(p.status)) + cell(shortTime(p.firstOn)) + cell(shortTime(p.firstOff)) +
                cell(QString::number(p.onCount), QStringLiteral(" align=\"right\"")) +
                cell(QString::number(p.offCount), QStringLiteral(" align=\"right\"")) +
                cell(p.shortestOnMs ? QString::number(*p.shortestOnMs) : QString(),
                     QStringLiteral(" align=\"right\"")) +
                cell(flagsLabel(p.flags)) + cell(cut(p.remark, kRemarkChars)) +
                cell(cut(p.confirmedBy, kNameChars)) + cell(shortTime(p.confirmedAt)) +
                QStringLiteral("</tr>");
    }
    html += QStringLiteral(
        "</table><p></p><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" "
        "style=\"border-collapse:collapse\"><tr>");
    for (const char *role : {"検査者", "確認者", "承認者"})
        html += QStringLiteral("<td width=\"33%\" height=\"60\" valign=\"top\">%1<br>氏名:<br><br>日付:</td>")
                    .arg(QString::fromUtf8(role));
    html += QStringLiteral("</tr></table></body></html>");
    return html;
}

QString reportFooter(const QByteArray &csv, int page, int pages)
{
    return QStringLiteral("CSV SHA-256: %1    %2 / %3")
        .arg(QString::fromLatin1(QCryptographicHash::hash(csv, QCryptographicHash::Sha256).toHex()))
        .arg(page)
        .arg(pages);
}
