#include "session/checkpoint.h"

#include "numbering/numbering.h"

#include <QSet>

#include <array>

namespace {

// The words of the CSV and the check's file, and what the tab and the report show.
template <typename T> struct Named
{
    T value;
    const char *text;
    const char *label; // UTF-8
};

constexpr std::array<Named<PointStatus>, 6> kStatusNames{{
    {PointStatus::New, "new", "未確認"},
    {PointStatus::SeenOn, "seen on", "ON 確認"},
    {PointStatus::SeenOnOff, "seen on and off", "ON/OFF 確認"},
    {PointStatus::Pass, "pass", "合格"},
    {PointStatus::Fail, "fail", "不合格"},
    {PointStatus::NotApplicable, "not applicable", "対象外"},
}};

constexpr std::array<Named<PointFlag>, 5> kFlagNames{{
    {PointFlag::Chatter, "chatter", "チャタリング"},
    {PointFlag::Unexpected, "unexpected", "想定外"},
    {PointFlag::NoComment, "no comment", "コメントなし"},
    {PointFlag::NoResponse, "no response", "応答なし"},
    {PointFlag::SeenAfterGap, "seen after gap", "途切れの後"},
}};

} // namespace

QString statusText(PointStatus status)
{
    for (const auto &name : kStatusNames)
        if (name.value == status) return QString::fromLatin1(name.text);
    return {};
}

std::optional<PointStatus> statusOfText(const QString &text)
{
    for (const auto &name : kStatusNames)
        if (text == QLatin1String(name.text)) return name.value;
    return std::nullopt;
}

QString flagsText(PointFlags flags)
{
    QStringList names;
    for (const auto &name : kFlagNames)
        if (flags.testFlag(name.value)) names.append(QString::fromLatin1(name.text));
    return names.join(u';');
}

std::optional<PointFlags> flagsOfText(const QString &text)
{
    PointFlags flags;
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        bool known = false;
        for (const auto &name : kFlagNames)
            if (part.trimmed() == QLatin1String(name.text)) {
                flags |= name.value;
                known = true;
            }
        if (!known) return std::nullopt;
    }
    return flags;
}

QString statusLabel(PointStatus status)
{
    for (const auto &name : kStatusNames)
        if (name.value == status) return QString::fromUtf8(name.label);
    return {};
}

QString flagsLabel(PointFlags flags)
{
    QStringList names;
    for (const auto &name : kFlagNames)
        if (flags.testFlag(name.value)) names.append(QString::fromUtf8(name.label));
    return names.join(QStringLiteral("、"));
}

QString timeText(const QDateTime &utc)
{
    return utc.isValid() ? utc.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime timeOfText(const QString &text)
{
    if (text.isEmpty()) return {};
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

QList<CheckPoint> rangePoints(const QString &letter, int from, int to, bool fx, const CommentLookup &comment)
{
    QList<CheckPoint> points;
    for (int number = from; number <= to; ++number) {
        CheckPoint point;
        point.device = bitName(letter, number, 0, fx);
        point.comment = comment ? comment(point.device) : QString();
        points.append(point);
    }
    return points;
}

QList<CheckPoint> commentedPoints(const QList<std::pair<QString, QString>> &entries, bool fx)
{
    QList<CheckPoint> points;
    QSet<QString> seen;
    for (const auto &[name, comment] : entries) {
        const std::optional<BitDevice> device = parseBitDevice(name, fx);
        if (!device || comment.trimmed().isEmpty()) continue;
        CheckPoint point;
        point.device = device->name(fx);
        if (seen.contains(point.device)) continue;
        seen.insert(point.device);
        point.comment = comment;
        points.append(point);
    }
    return points;
}
