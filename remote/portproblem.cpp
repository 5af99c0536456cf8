#include "remote/portproblem.h"

#include "settings/portmap.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DeviceCheck
{
    PortOpenFailure::State state = PortOpenFailure::State::Missing;
    QString group;
};

DeviceCheck checkDevice(const QString &path)
{
    DeviceCheck check;
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (path.isEmpty() || ::stat(name.constData(), &status) != 0) return check;
    if (::access(name.constData(), R_OK | W_OK) == 0) {
        check.state = PortOpenFailure::State::Present;
        return check;
    }
    check.state = PortOpenFailure::State::Denied;
    if ((status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP))
        if (const group *owner = ::getgrgid(status.st_gid))
            check.group = QString::fromLocal8Bit(owner->gr_name);
    return check;
}

QString userName()
{
    if (const passwd *user = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(user->pw_name);
    return QStringLiteral("$USER");
}

QString port(const PortOpenFailure &f)
{
    if (f.devicePath.isEmpty()) return QStringLiteral("COM%1").arg(f.comNumber); // mapped to nothing
    return QStringLiteral("COM%1 (%2)").arg(f.comNumber).arg(f.devicePath);
}

QString joinGroup(const PortOpenFailure &f)
{
    if (f.group.isEmpty()) return {};
    return QStringLiteral(
               "ユーザー %1 を %2 グループに入れ（sudo adduser %1 %2）、ログインし直してください。")
        .arg(f.user, f.group);
}

} // namespace

QString describePortOpenFailure(const PortOpenFailure &f)
{
    const QString notChosen = QStringLiteral("COM ポートが選ばれていません。");
    switch (f.state) {
    case PortOpenFailure::State::Denied:
        return QStringLiteral("%1%2 を開く権限がありません。%3")
            .arg(f.chosen ? QString() : notChosen, port(f), joinGroup(f));
    case PortOpenFailure::State::Present:
        return (f.chosen ? QString() : notChosen) + f.driverError;
    case PortOpenFailure::State::Missing:
        break;
    }
    QString text = f.chosen ? QStringLiteral("%1 がありません（アダプタが抜けていませんか）。").arg(port(f))
                            : QStringLiteral("%1既定の %2 もありません。").arg(notChosen, port(f));
    if (!f.deniedPath.isEmpty())
        return text +
               QStringLiteral("%1 はありますが、開く権限がありません。%2").arg(f.deniedPath, joinGroup(f));
    return text + QStringLiteral("PLC の監視は動きます。使えないのはハンディターミナルだけです。");
}

QString portOpenProblem(bool chosen, int comNumber, const PortMap &ports, const QString &driverError)
{
    PortOpenFailure f;
    f.chosen = chosen;
    f.comNumber = comNumber;
    f.devicePath = ports.devicePath(comNumber);
    f.driverError = driverError;
    f.user = userName();
    DeviceCheck check = checkDevice(f.devicePath);
    f.state = check.state;
    // An adapter that this user may not open is left out of the port list, so nothing could be chosen.
    for (int n = 1; !chosen && f.state == PortOpenFailure::State::Missing && n <= PortMap::kPortCount; ++n) {
        const QString path = ports.devicePath(n);
        const DeviceCheck other = checkDevice(path);
        if (other.state != PortOpenFailure::State::Denied) continue;
        f.deniedPath = path;
        check = other;
        break;
    }
    f.group = check.group;
    return describePortOpenFailure(f);
}
