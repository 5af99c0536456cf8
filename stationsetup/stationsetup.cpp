#include "stationsetup/stationsetup.h"

#include "base/error.h"
#include "numbering/numbering.h"
#include "plc/plcconnection.h"
#include "plc/plcstatus.h"
#include "plc/plctext.h"
#include "plc/stationkeys.h"
#include "settings/inifile.h"
#include "settings/portmap.h"
#include "settings/settingslock.h"
#include "settings/settingspath.h"
#include "settings/stationcount.h"
#include "slmp/serialplcconnection.h"
#include "slmp/serialstation.h"
#include "slmp/slmpconnection.h"
#include "slmp/slmpstation.h"
#include "slmp/stationkinds.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {

const StationKey &kindKey()
{
    return *stationKey(QString::fromLatin1(kSimulatorKind), QStringLiteral("Kind"));
}

// The kind a Kind value names, spelt as the key table spells it; the default kind for an empty value,
// nothing for a kind this program does not know.
QString kindFromText(const QString &text)
{
    return text.isEmpty() ? QString::fromLatin1(kindKey().byDefault) : kindKey().choice(text);
}

QList<const StationKey *> keysOf(const QString &kind)
{
    QList<const StationKey *> keys;
    for (const StationKey &key : stationKeys())
        if (!key.kind || kind == QLatin1String(key.kind)) keys.append(&key);
    return keys;
}

QStringList keyNames(const QString &kind)
{
    QStringList names;
    for (const StationKey *key : keysOf(kind))
        names.append(QLatin1String(key->name));
    return names;
}

// A key's value on its own, judged the way the station will judge it; empty when it can be used.
QString valueProblem(const StationKey &key, const QString &value)
{
    if (key.accepts(value)) return {};
    return QStringLiteral("%1=%2 cannot be used: expected %3")
        .arg(QLatin1String(key.name), value, QLatin1String(key.expected));
}

struct Section
{
    bool defined = false; // a section in the file, not station 0's built-in default
    QList<QPair<QString, QString>> keys;
    QString kind = QString::fromLatin1(kSimulatorKind); // as the key table spells it
    QString kindText; // as written; may name a kind this program does not know

    QString value(const char *name) const
    {
        for (const auto &[key, value] : keys)
            if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return value;
        return {};
    }
    QHash<QString, QString> lowered() const
    {
        QHash<QString, QString> map;
        for (const auto &[key, value] : keys)
            if (!map.contains(key.toLower())) map.insert(key.toLower(), value);
        return map;
    }
};

Section readSection(const IniFile &ini, int station)
{
    Section section;
    section.keys = ini.sectionKeys(stationSectionName(station));
    section.defined = !section.keys.isEmpty(); // an empty section defines nothing, as for the window
    section.kindText = section.value("Kind");
    if (const QString kind = kindFromText(section.kindText); !kind.isEmpty()) section.kind = kind;
    return section;
}

bool knownKind(const Section &section)
{
    return !kindFromText(section.kindText).isEmpty();
}

bool isSerialKind(const QString &kind)
{
    return kind == QLatin1String(kFxPortKind) || kind == QLatin1String(kSerialMcKind);
}

// Why a station's keys cannot be used; empty when they can.
QString sectionProblem(const Section &section)
{
    if (!knownKind(section)) return QStringLiteral("unknown kind %1").arg(section.kindText);
    for (const auto &[name, value] : section.keys) {
        const StationKey *key = stationKey(section.kind, name);
        if (!key || value.isEmpty()) continue;
        const QString problem = valueProblem(*key, value);
        if (!problem.isEmpty()) return problem;
    }
    for (const StationKey *key : keysOf(section.kind))
        if (!key->byDefault && section.value(key->name).isEmpty())
            return QStringLiteral("an %1 station needs %2 (%3)")
                .arg(section.kind, QLatin1String(key->name), QLatin1String(key->expected));
    if (isSerialKind(section.kind)) {
        try {
            serialStationFromKeys(section.kind, section.lowered());
        } catch (const Error &e) {
            return e.message();
        }
    }
    if (section.kind == QLatin1String(kSlmpKind)) {
        try {
            const SlmpStation station = slmpStationFromKeys(section.lowered());
            if (!station.cpuName.isEmpty()) return numberingConflict(station.numbering, station.cpuName);
        } catch (const Error &e) {
            return e.message();
        }
    }
    return {};
}

// Where a station's PLC is, in a few words; why it cannot be reached when its keys cannot be used.
QString target(const Section &section, bool &usable)
{
    const QString problem = sectionProblem(section);
    usable = problem.isEmpty();
    if (!usable) return knownKind(section) ? QStringLiteral("unusable: %1").arg(problem) : problem;
    if (section.kind == QLatin1String(kSimulatorKind)) {
        const StationDefinition keys = section.lowered();
        const auto value = [&](const QString &name) {
            return *stationValue(keys, *stationKey(section.kind, name));
        };
        return QStringLiteral("built-in simulator, %1, scenario %2")
            .arg(value(QStringLiteral("CpuName")), value(QStringLiteral("Scenario")));
    }
    if (isSerialKind(section.kind))
        return serialStationSummary(serialStationFromKeys(section.kind, section.lowered()));
    const SlmpStation station = slmpStationFromKeys(section.lowered());
    QString where = QStringLiteral("%1:%2 %3")
                        .arg(station.host, QString::number(station.port),
                             station.transport == SlmpStation::Transport::Udp ? QStringLiteral("UDP")
                                                                              : QStringLiteral("TCP"));
    if (station.format != slmp::Format()) where += QStringLiteral(", ") + slmp::formatName(station.format);
    return where;
}

class Command
{
public:
    Command(QString path, StationSetupResult &result) : m_path(std::move(path)), m_result(result) {}

    int list();
    int show(int station);
    int set(int station, const QStringList &assignments);
    int remove(int station);
    int test(int station);

private:
    int fail(const QString &message, int code = StationSetupResult::kFailed)
    {
        m_result.errors += message + u'\n';
        return code;
    }
    // A file that cannot be read would show as empty, and a change would replace what it holds.
    bool unreadable(const IniFile &ini)
    {
        if (ini.readError().isEmpty()) return false;
        fail(ini.readError());
        return true;
    }
    // A change runs under the file's lock from its read to its write, so that what it was judged
    // against is still what it is written onto; fails when another program holds the lock too long.
    template <typename Change> int locked(Change change)
    {
        try {
            const SettingsLock lock(m_path);
            IniFile ini(m_path, lock);
            if (unreadable(ini)) return StationSetupResult::kFailed;
            return change(ini);
        } catch (const Error &e) {
            return fail(e.message());
        }
    }
    int set(int station, const QList<QPair<QString, QString>> &changes, std::optional<QString> kindChange,
            IniFile &ini);
    int notDefined(int station)
    {
        return fail(QStringLiteral("station %1 is not defined in %2").arg(station).arg(m_path));
    }
    void print(const QString &line) { m_result.output += line + u'\n'; }

    QString m_path;
    StationSetupResult &m_result;
};

int Command::list()
{
    const IniFile ini(m_path);
    if (unreadable(ini)) return StationSetupResult::kFailed;
    print(QStringLiteral("settings file: %1").arg(m_path));
    for (int n = 0; n < kStationCount; ++n) {
        const Section section = readSection(ini, n);
        if (!section.defined && n != 0) continue;
        bool usable = true;
        QString where = target(section, usable);
        if (!section.defined) where += QStringLiteral(" (no section: the default)");
        const QString comment =
            ini.readString(QStringLiteral("MXCompo"), QStringLiteral("StationNo%1").arg(n));
        const QString kind = knownKind(section) ? section.kind : section.kindText;
        QString line = QString::number(n).rightJustified(2) + QStringLiteral("  ") + kind.leftJustified(9) +
                       QStringLiteral("  ") + where;
        if (!comment.isEmpty()) line += QStringLiteral("  \"%1\"").arg(comment);
        print(line);
    }
    return 0;
}

int Command::show(int station)
{
    const IniFile ini(m_path);
    if (unreadable(ini)) return StationSetupResult::kFailed;
    const Section section = readSection(ini, station);
    if (!section.defined && station != 0) return notDefined(station);
    bool usable = true;
    const QString where = target(section, usable);
    print(QStringLiteral("[%1]  %2%3")
              .arg(stationSectionName(station), where,
                   section.defined ? QString() : QStringLiteral(" (no section: the default)")));
    if (!knownKind(section)) {
        for (const auto &[key, value] : section.keys)
            print(QStringLiteral("%1=%2").arg(key, value));
        return StationSetupResult::kFailed;
    }
    const QString &kind = section.kind;
    for (const StationKey *key : keysOf(kind)) {
        const QString name = QLatin1String(key->name);
        const QString value = section.value(key->name);
        if (!value.isEmpty())
            print(QStringLiteral("%1=%2").arg(name, value));
        else if (key->byDefault)
            print(QStringLiteral("%1=%2  (default)")
                      .arg(name, QLatin1String(*key->byDefault ? key->byDefault : key->emptyDefault)));
        else
            print(QStringLiteral("%1=  (missing)").arg(name));
    }
    for (const auto &[name, value] : section.keys)
        if (!stationKey(kind, name))
            print(QStringLiteral("%1=%2  (not used by %3 stations)").arg(name, value, kind));
    return usable ? 0 : StationSetupResult::kFailed;
}

int Command::set(int station, const QStringList &assignments)
{
    if (assignments.isEmpty())
        return fail(QStringLiteral("set: give at least one Key=Value"), StationSetupResult::kBadUsage);
    QList<QPair<QString, QString>> changes;
    std::optional<QString> kindChange;
    for (const QString &assignment : assignments) {
        const qsizetype equals = assignment.indexOf(u'=');
        if (equals <= 0)
            return fail(QStringLiteral("set: expected Key=Value, got \"%1\"").arg(assignment),
                        StationSetupResult::kBadUsage);
        const QString key = assignment.left(equals).trimmed();
        const QString value = assignment.mid(equals + 1).trimmed();
        if (value.size() > IniFile::kMaxValueLength)
            return fail(QStringLiteral("%1: the value is %2 characters long; the settings file reads back "
                                       "at most %3")
                            .arg(key)
                            .arg(value.size())
                            .arg(IniFile::kMaxValueLength));
        if (key.compare(QLatin1String("Kind"), Qt::CaseInsensitive) == 0) kindChange = value;
        changes.append({key, value});
    }
    return locked([&](IniFile &ini) { return set(station, changes, kindChange, ini); });
}

int Command::set(int station, const QList<QPair<QString, QString>> &changes,
                 std::optional<QString> kindChange, IniFile &ini)
{
    Section section = readSection(ini, station);
    if (kindChange) {
        if (kindFromText(*kindChange).isEmpty()) return fail(valueProblem(kindKey(), *kindChange));
        section.kindText = *kindChange;
        section.kind = kindFromText(*kindChange);
    } else if (!knownKind(section)) {
        return fail(QStringLiteral("station %1 has Kind=%2, which this program does not know; set Kind too")
                        .arg(station)
                        .arg(section.kindText));
    }
    const QString kind = section.kind;

    // Every key is judged before anything is written, so a bad line changes nothing.
    QList<QPair<QString, QString>> written;
    for (const auto &[key, value] : std::as_const(changes)) {
        const StationKey *rule = stationKey(kind, key);
        if (!rule)
            return fail(QStringLiteral("%1 is not a key of %2 stations; their keys are %3")
                            .arg(key, kind, keyNames(kind).join(QStringLiteral(", "))));
        if (!value.isEmpty()) {
            const QString problem = valueProblem(*rule, value);
            if (!problem.isEmpty()) return fail(problem);
        }
        const QString name = QLatin1String(rule->name);
        const QString stored = rule == &kindKey() && !value.isEmpty() ? kind : value;
        bool replaced = false;
        for (auto &[k, v] : section.keys)
            if (k.compare(name, Qt::CaseInsensitive) == 0) {
                v = stored;
                replaced = true;
            }
        if (!replaced) section.keys.append({name, stored});
        written.append({name, stored});
    }
    section.keys.removeIf([](const QPair<QString, QString> &key) { return key.second.isEmpty(); });
    const QString problem = sectionProblem(section);
    if (!problem.isEmpty()) return fail(QStringLiteral("station %1: %2").arg(station).arg(problem));

    // Kind leads a new section, so that whoever reads the file sees first what the station is.
    std::stable_partition(written.begin(), written.end(), [](const QPair<QString, QString> &key) {
        return key.first == QLatin1String("Kind");
    });
    for (const auto &[key, value] : std::as_const(written)) {
        if (value.isEmpty())
            ini.removeKey(stationSectionName(station), key);
        else
            ini.setValue(stationSectionName(station), key, value);
    }
    ini.save();
    bool usable = true;
    print(QStringLiteral("station %1: %2").arg(station).arg(target(readSection(ini, station), usable)));
    return 0;
}

int Command::remove(int station)
{
    return locked([&](IniFile &ini) {
        if (!ini.hasSection(stationSectionName(station))) return notDefined(station);
        ini.removeSection(stationSectionName(station));
        ini.save();
        print(QStringLiteral("station %1 removed").arg(station));
        return 0;
    });
}

// A failed call of a serial station told in words, with the likely fix.
QString serialFailureText(int status, const SerialStation &station, const QString &devicePath)
{
    const QString text = plcStatusText(status);
    const bool fx = station.protocol == SerialStation::Protocol::FxPort;
    switch (status) {
    case PlcStatus::kTimedOut:
        return text +
               QStringLiteral(": no answer within %1 ms; check the cable, that the PLC's port speaks %2, "
                              "and Baud, DataBits, Parity and StopBits (%3)")
                   .arg(station.timeout.count())
                   .arg(fx ? QStringLiteral("the programming port protocol")
                           : QStringLiteral("the MC protocol in this Frame and Format"),
                        fx ? QStringLiteral("the FX port runs at 9600 7E1")
                           : QStringLiteral("as the port was set up"));
    case PlcStatus::kSumError:
        return text + (fx ? QStringLiteral("; check Baud, DataBits, Parity and StopBits")
                          : QStringLiteral("; set Sum= as the port was set up, and check Baud, DataBits, "
                                           "Parity and StopBits"));
    case PlcStatus::kBadReply:
        return text + QStringLiteral(": the line is garbled or the PLC speaks another frame; check Baud, "
                                     "DataBits, Parity and StopBits%1")
                          .arg(fx ? QString() : QStringLiteral(", Frame and Format"));
    case PlcStatus::kPortMissing:
        return text +
               QStringLiteral(": %1").arg(devicePath.isEmpty() ? QStringLiteral("no device") : devicePath);
    case PlcStatus::kPortBusy:
        return text + QStringLiteral(": %1").arg(devicePath);
    case PlcStatus::kPortDenied:
        return text + QStringLiteral(": %1 (sudo adduser $USER dialout, then log in again)").arg(devicePath);
    default:
        break;
    }
    if (status >= PlcStatus::kNakBase && status <= PlcStatus::kNakBase + 0xFFFF)
        return text + (fx ? QStringLiteral(": the PLC has no such device")
                          : QStringLiteral(": check Station, Pc, Frame and Sum against the port's setting, "
                                           "and that the CPU has the device"));
    return text;
}

// A failed call told in words; a time-out with the time the station allows.
QString failureText(int status, const std::optional<SlmpStation> &slmpStation)
{
    QString text = plcStatusText(status);
    if (!slmpStation) return text;
    if (status == PlcStatus::kTimedOut) {
        text += QStringLiteral(": no answer within %1 ms").arg(slmpStation->timeout.count());
        if (slmpStation->format.code == slmp::Code::Ascii)
            text += QStringLiteral(" (a port set up for binary code does not answer ASCII requests)");
    }
    if (status == PlcStatus::kNumberingContradictsCpu) {
        const bool octal = slmpStation->numbering == slmp::Numbering::Octal;
        text += QStringLiteral(": Numbering=%1, but the window numbers X and Y of this CPU in %2; use "
                               "Numbering=Auto")
                    .arg(octal ? QStringLiteral("Octal") : QStringLiteral("Hex"),
                         octal ? QStringLiteral("hexadecimal") : QStringLiteral("octal"));
    }
    return text;
}

// Which commands read a tick's plan, and what a tick then costs.
QString readCommandsText(SlmpConnection &plc, const SlmpStation &station)
{
    const QString perRange = QStringLiteral("a tick is a batch read for each contiguous range");
    if (station.format.frame == slmp::Frame::E1)
        return QStringLiteral("read commands: 0401 batch read (1E): ") + perRange;
    QStringList told;
    bool taken = false;
    for (const slmp::PlanRead command : {slmp::PlanRead::MultiBlock, slmp::PlanRead::Random}) {
        const int status = plc.tryPlanRead(command);
        taken = taken || status == 0;
        told.append(slmp::planReadName(command) +
                    (status == 0 ? QStringLiteral(" taken")
                                 : QStringLiteral(" refused (%1)").arg(failureText(status, station))));
    }
    return QStringLiteral("read commands: %1: %2")
        .arg(told.join(QStringLiteral(", ")), taken ? QStringLiteral("a tick is one request") : perRange);
}

int Command::test(int station)
{
    const IniFile ini(m_path);
    if (unreadable(ini)) return StationSetupResult::kFailed;
    const Section section = readSection(ini, station);
    if (!section.defined && station != 0) return notDefined(station);
    bool usable = true;
    const QString where = target(section, usable);
    const QString prefix = QStringLiteral("station %1 (%2): ").arg(station).arg(where);
    if (!usable) return fail(QStringLiteral("station %1: %2").arg(station).arg(where));

    const std::shared_ptr<StationDirectory> directory = makeStationDirectory(ini);
    const std::unique_ptr<PlcConnection> plc = directory->connect(station);
    if (!plc) return fail(prefix + QStringLiteral("cannot be used"));
    auto *slmpPlc = dynamic_cast<SlmpConnection *>(plc.get());
    std::optional<SlmpStation> slmpStation;
    if (slmpPlc) {
        slmpStation = slmpStationFromKeys(section.lowered());
        slmpPlc->setReadAheadEnabled(false); // one word, one request: the round trip is what is timed
    }
    auto *serialPlc = dynamic_cast<SerialPlcConnection *>(plc.get());
    std::optional<SerialStation> serialStation;
    if (serialPlc) serialStation = serialStationFromKeys(section.kind, section.lowered());
    const auto failure = [&](int status) {
        return serialStation ? serialFailureText(status, *serialStation, serialPlc->devicePath())
                             : failureText(status, slmpStation);
    };

    int status = plc->open();
    if (status != 0) return fail(prefix + QStringLiteral("cannot connect: ") + failure(status));

    QString cpuName;
    int cpuCode = 0;
    QString cpuText;
    status = plc->cpuType(cpuName, cpuCode);
    cpuName = plcText(cpuName);
    if (status == 0) {
        cpuText = cpuName;
    } else if (slmpPlc && status >= PlcStatus::kEndCodeBase) {
        // Built-in ports of Q and L CPUs do not tell their type; the station works all the same.
        cpuText = QStringLiteral("not told (%1; set CpuName)").arg(failure(status));
    } else {
        plc->close();
        return fail(prefix + QStringLiteral("connected, but the CPU type could not be read: ") +
                    failure(status));
    }

    bool octal = isFxCpuName(cpuName);
    if (slmpStation && slmpStation->numbering != slmp::Numbering::Auto)
        octal = slmpStation->numbering == slmp::Numbering::Octal;
    const QString block = octal ? QStringLiteral("X0–X17") : QStringLiteral("X0–XF");

    qint16 word = 0;
    QElapsedTimer roundTrip;
    roundTrip.start();
    status = plc->readDeviceBlock(QStringLiteral("X0"), 1, &word);
    const double ms = double(roundTrip.nsecsElapsed()) / 1e6;
    const QString readCommands =
        status == 0 && slmpPlc ? readCommandsText(*slmpPlc, *slmpStation) : QString();
    plc->close();
    if (status != 0)
        return fail(prefix + QStringLiteral("connected, CPU %1, but reading %2 failed: %3")
                                 .arg(cpuText, block, failure(status)));
    const QString connected = serialPlc ? QStringLiteral("connected on %1").arg(serialPlc->devicePath())
                                        : QStringLiteral("connected");
    print(QStringLiteral("%5, CPU %1, %2 = 0x%3, %4 ms")
              .arg(cpuText, block, QString::number(quint16(word), 16).toUpper().rightJustified(4, u'0'),
                   QString::number(ms, 'f', 1), connected));
    if (!readCommands.isEmpty()) print(readCommands);
    return 0;
}

std::optional<int> stationNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok || n < 0 || n >= kStationCount) return std::nullopt;
    return n;
}

} // namespace

QString monitorSettingsPath(const QString &toolDirectory, const QString &installFolder)
{
    const QDir dir(toolDirectory);
    for (const QString &candidate :
         {dir.filePath(QStringLiteral("corvessa")), dir.filePath(QStringLiteral("../corvessa"))}) {
        const QFileInfo program(candidate);
        if (program.isFile() && program.isExecutable())
            return settingsFileFor(QDir::cleanPath(program.absoluteFilePath()), installFolder);
    }
    return settingsFileFor(dir.filePath(QStringLiteral("corvessa")), installFolder);
}

StationSetupResult runStationSetup(const QStringList &arguments, const QString &settingsPath)
{
    StationSetupResult result;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets up the logical stations of Corvessa in its settings file.\n\n"
        "Commands:\n"
        "  list                  the settings file and every defined station\n"
        "  show N                the keys of station N, defaults included\n"
        "  set N Key=Value...    add or change keys (an empty value removes the key)\n"
        "  remove N              remove station N\n"
        "  test N                open station N, read its CPU type and X0 word\n\n"
        "Keys: Kind=Simulator|SLMP|FxPort|SerialMC\n"
        "  SLMP: Host, Port (both needed), Transport TCP|UDP, Frame 3E|4E|1E, Code Binary|ASCII,\n"
        "        Timeout (ms), Numbering Auto|Octal|Hex, CpuName (needed for 1E), Network, Pc, ModuleIo,\n"
        "        Station (hexadecimal)\n"
        "  FxPort: Port (COMn or a device path, needed), Baud, DataBits 7|8, Parity None|Even|Odd,\n"
        "          StopBits 1|2, Timeout (ms), CpuName\n"
        "  SerialMC: Port (needed), Frame 1C|3C|4C, Format 1|4, Sum 1|0, Baud, DataBits, Parity, StopBits,\n"
        "            Timeout, CpuName (needed for 1C), Station, Network, Pc, ModuleIo, ModuleStation,\n"
        "            SelfStation (hexadecimal)\n"
        "  Simulator: CpuName, Scenario Demo|None"));
    parser.addHelpOption();
    const QCommandLineOption fileOption(
        QStringLiteral("file"), QStringLiteral("Settings file to edit; without it %1.").arg(settingsPath),
        QStringLiteral("path"), settingsPath);
    parser.addOption(fileOption);
    const QCommandLineOption whereOption(QStringLiteral("where"),
                                         QStringLiteral("Print the settings file's path and stop."));
    parser.addOption(whereOption);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("list, show, set, remove or test"));

    const auto usage = [&](const QString &message) {
        result.errors = message + QStringLiteral("; --help lists the commands\n");
        result.exitCode = StationSetupResult::kBadUsage;
        return result;
    };
    if (!parser.parse(arguments)) return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(whereOption)) {
        result.output = parser.value(fileOption) + u'\n';
        return result;
    }
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty()) return usage(QStringLiteral("no command given"));
    const QString verb = words.front();

    Command command(parser.value(fileOption), result);
    if (verb == QLatin1String("list")) {
        if (words.size() != 1) return usage(QStringLiteral("list takes no further arguments"));
        result.exitCode = command.list();
        return result;
    }
    const QStringList verbs{QStringLiteral("show"), QStringLiteral("set"), QStringLiteral("remove"),
                            QStringLiteral("test")};
    if (!verbs.contains(verb)) return usage(QStringLiteral("unknown command \"%1\"").arg(verb));
    if (words.size() < 2) return usage(QStringLiteral("%1: give a station number, 0 to 99").arg(verb));
    const std::optional<int> station = stationNumber(words.at(1));
    if (!station)
        return usage(QStringLiteral("%1: \"%2\" is not a station number, 0 to 99").arg(verb, words.at(1)));
    if (verb != QLatin1String("set") && words.size() != 2)
        return usage(QStringLiteral("%1 takes one station number").arg(verb));

    if (verb == QLatin1String("show"))
        result.exitCode = command.show(*station);
    else if (verb == QLatin1String("set"))
        result.exitCode = command.set(*station, words.mid(2));
    else if (verb == QLatin1String("remove"))
        result.exitCode = command.remove(*station);
    else
        result.exitCode = command.test(*station);
    return result;
}
