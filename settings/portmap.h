#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

class IniFile;

// Which Linux serial device a COM number stands for. Keys COM<n>=<device path> of section [Ports]
// override the fixed defaults; an empty path takes the port out of use.
class PortMap
{
public:
    static constexpr int kPortCount = 32; // the port list offers COM1 to COM32

    explicit PortMap(const QList<QPair<QString, QString>> &portsSection = {});
    static PortMap fromIni(const IniFile &ini);

    // Defaults: COM1–COM8 /dev/ttyUSB0–7, COM9–COM16 /dev/ttyACM0–7, COM17–COM32 /dev/ttyS0–15;
    // empty for any other number without an override.
    QString devicePath(int comNumber) const;

private:
    QMap<int, QString> m_overrides;
};

// Whether the device (symbolic links followed) is a character device that this user may open for
// reading and writing. The port is never opened: opening it would toggle its modem lines.
bool portAvailable(const QString &devicePath);
// "COM<n>." for each available n from 1 to 32, ascending, as the port list offers them.
QStringList availablePortItems(const PortMap &ports);
// The number of a port list item ("COM12." gives 12): the text from its fourth character on, less its
// last; 4 when that is no number, as when nothing is selected (chosen then says false).
int comNumberOfItem(const QString &item, bool *chosen = nullptr);
