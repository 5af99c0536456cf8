#include "session/checkhistory.h"

#include "base/error.h"
#include "session/checkfile.h"
#include "session/checkindex.h"

#include <QHash>
#include <QSet>

QString CheckHistory::label(int i) const
{
    // A history that lost its first check cannot say which retest its oldest was, only that it was one.
    const bool complete = missing.isEmpty() && !checks.isEmpty() && checks.constFirst().retestOf.isEmpty();
    if (complete && i == 0) return QStringLiteral("初回");
    return QStringLiteral("再検査 %1").arg(complete ? i : i + 1);
}

CheckHistory checkAlone(const CheckInfo &info, const QList<CheckPoint> &points)
{
    return CheckHistory{{info}, points, QList<int>(points.size(), 0), {}};
}

CheckHistory checkHistory(const QList<CheckRecord> &records)
{
    if (records.isEmpty()) return {};
    CheckHistory history = checkAlone(records.constFirst().info, records.constFirst().points);
    QHash<QString, int> byDevice;
    for (int i = 0; i < history.points.size(); ++i)
        byDevice.insert(history.points[i].device, i);
    for (int check = 1; check < records.size(); ++check) {
        history.checks.append(records[check].info);
        for (const CheckPoint &p : records[check].points) {
            const auto known = byDevice.constFind(p.device);
            if (known == byDevice.cend()) {
                byDevice.insert(p.device, int(history.points.size()));
                history.points.append(p);
                history.from.append(check);
            } else if (p.isDecided() || !history.points[*known].isDecided()) {
                history.points[*known] = p;
                history.from[*known] = check;
            }
        }
    }
    return history;
}

CheckHistory loadCheckHistory(const QString &folder, const CheckRecord &check)
{
    if (check.info.retestOf.isEmpty()) return checkAlone(check.info, check.points);
    QList<CheckRecord> records{check};
    QString missing;
    QHash<QString, QString> pathOf;
    for (const CheckSummary &s : CheckIndex(folder).checks())
        pathOf.insert(s.info.id, s.path);
    QSet<QString> seen{check.info.id};
    for (QString id = check.info.retestOf; !id.isEmpty() && !seen.contains(id);) {
        seen.insert(id);
        const QString path = pathOf.value(id);
        std::unique_ptr<CheckSession> older;
        try {
            if (!path.isEmpty()) older = CheckFile::load(path);
        } catch (const Error &) {
            // Damaged or replaced since it was listed: as good as gone.
        }
        if (!older) {
            missing = id;
            break;
        }
        records.prepend(CheckRecord{older->info(), older->points()});
        id = older->info().retestOf;
    }
    CheckHistory history = checkHistory(records);
    history.missing = missing;
    return history;
}
