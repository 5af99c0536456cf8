#include "settings/portmap.h"

#include "settings/inifile.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

PortMap::PortMap(const QList<QPair<QString, QString>> &portsSection)
{
    for (const auto &[key, path] : portsSection) {
        if (!key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) continue;
        const QStringView digits = QStringView(key).mid(3);
        bool ok = false;
        const int number = digits.toInt(&ok);
        if (ok && number > 0 && digits.front().isDigit() && !m_overrides.contains(number))
            m_overrides.insert(number, path);
    }
}

PortMap PortMap::fromIni(const IniFile &ini)
{
    return PortMap(ini.sectionKeys("Ports"));
}

QString PortMap::devicePath(int comNumber) const
{
    if (const auto it = m_overrides.constFind(comNumber); it != m_overrides.cend()) return *it;
    if (comNumber >= 1 && comNumber <= 8) return QStringLiteral("/dev/ttyUSB%1").arg(comNumber - 1);
    if (comNumber >= 9 && comNumber <= 16) return QStringLiteral("/dev/ttyACM%1").arg(comNumber - 9);
    if (comNumber >= 17 && comNumber <= kPortCount) return QStringLiteral("/dev/ttyS%1").arg(comNumber - 17);
    return {};
}

bool portAvailable(const QString &devicePath)
{
    if (devicePath.isEmpty()) return false;
    const QByteArray name = QFile::encodeName(devicePath);
    struct stat status;
    return ::stat(name.constData(), &status) == 0 && S_ISCHR(status.st_mode) &&
           ::access(name.constData(), R_OK | W_OK) == 0;
}

QStringList availablePortItems(const PortMap &ports)
{
    QStringList items;
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        if (portAvailable(ports.devicePath(n))) items.append(QStringLiteral("COM%1.").arg(n));
    }
    return items;
}

int comNumberOfItem(const QString &item, bool *chosen)
{
    bool isNumber = false;
    const int number = item.mid(3, item.size() - 4).toInt(&isNumber);
    if (chosen) *chosen = isNumber;
    return isNumber ? number : 4;
}
