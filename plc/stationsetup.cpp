#include "plc/stationsetup.h"

#include "app/error.h"
#include "plc/plcconnection.h"
#include "plc/simulatedplc.h"
#include "plc/slmpconnection.h"
#include "plc/slmpstation.h"
#include "settings/inifile.h"
#include "settings/settingspath.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

const QString kSimulator = QString::fromLatin1(StationDirectory::kSimulatorKind);
const QString kSlmp = QStringLiteral("SLMP");

enum class Kind
{
    Simulator,
    Slmp
};

// Every key a station section may hold, with what the station takes when it is absent.
struct KeyRule
{
    std::optional<Kind> kind; // none: a key of every kind
    const char *name;
    const char *byDefault;
    const char *expected;
};

constexpr KeyRule kKeys[] = {
    {std::nullopt, "Kind", "Simulator", "Simulator or SLMP"},
    {Kind::Slmp, "Host", nullptr, "the PLC's host name or IP address"},
    {Kind::Slmp, "Port", nullptr, "a port number, 1 to 65535"},
    {Kind::Slmp, "Transport", "TCP", "TCP or UDP"},
    {Kind::Slmp, "Timeout", "1000", "milliseconds, 1 to 600000"},
    {Kind::Slmp, "Numbering", "Auto", "Auto, Octal or Hex"},
    {Kind::Slmp, "CpuName", "asked from the PLC", "a CPU model name such as FX5U-32MR/DS"},
    {Kind::Slmp, "Network", "00", "hexadecimal, 00 to FF"},
    {Kind::Slmp, "Pc", "FF", "hexadecimal, 00 to FF"},
    {Kind::Slmp, "ModuleIo", "03FF", "hexadecimal, 0000 to FFFF"},
    {Kind::Slmp, "Station", "00", "hexadecimal, 00 to FF"},
    {Kind::Simulator, "CpuName", SimulatedPlc::kDefaultCpuName, "a CPU model name such as FX5U-32MR/ES"},
    {Kind::Simulator, "Scenario", "Demo", "Demo or None"},
};

QString kindName(Kind kind)
{
    return kind == Kind::Slmp ? kSlmp : kSimulator;
}

std::optional<Kind> kindFromText(const QString &text)
{
    if (text.isEmpty() || text.compare(kSimulator, Qt::CaseInsensitive) == 0) return Kind::Simulator;
    if (text.compare(kSlmp, Qt::CaseInsensitive) == 0) return Kind::Slmp;
    return std::nullopt;
}

const KeyRule *keyRule(Kind kind, const QString &name)
{
    for (const KeyRule &rule : kKeys)
        if ((!rule.kind || *rule.kind == kind) &&
            name.compare(QLatin1String(rule.name), Qt::CaseInsensitive) == 0)
            return &rule;
    return nullptr;
}

QStringList keyNames(Kind kind)
{
    QStringList names;
    for (const KeyRule &rule : kKeys)
        if (!rule.kind || *rule.kind == kind) names.append(QLatin1String(rule.name));
    return names;
}

QString sectionName(int station)
{
    return QStringLiteral("Station%1").arg(station);
}

// A key's value on its own, judged the way the station will judge it; empty when it can be used.
QString valueProblem(Kind kind, const KeyRule &rule, const QString &value)
{
    const QString name = QLatin1String(rule.name);
    const QString problem =
        QStringLiteral("%1=%2 cannot be used: expected %3").arg(name, value, QLatin1String(rule.expected));
    if (name == QLatin1String("Kind")) return kindFromText(value) ? QString() : problem;
    if (kind == Kind::Simulator) {
        if (name == QLatin1String("Scenario") &&
            value.compare(QLatin1String("Demo"), Qt::CaseInsensitive) != 0 &&
            value.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0)
            return problem;
        return {};
    }
    if (name == QLatin1String("Host") && value.contains(QRegularExpression(QStringLiteral("\\s"))))
        return problem;
    // The station's own reader is the judge, given the key beside a Host and Port it accepts.
    QHash<QString, QString> keys{{QStringLiteral("host"), QStringLiteral("localhost")},
                                 {QStringLiteral("port"), QStringLiteral("1")}};
    keys.insert(name.toLower(), value);
    try {
        slmpStationFromKeys(keys);
    } catch (const Error &) {
        return problem;
    }
    return {};
}

struct Section
{
    bool defined = false; // a section in the file, not station 0's built-in default
    QList<QPair<QString, QString>> keys;
    Kind kind = Kind::Simulator;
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
    section.keys = ini.sectionKeys(sectionName(station));
    section.defined = !section.keys.isEmpty(); // an empty section defines nothing, as for the window
    section.kindText = section.value("Kind");
    section.kind = kindFromText(section.kindText).value_or(Kind::Simulator);
    return section;
}

bool knownKind(const Section &section)
{
    return kindFromText(section.kindText).has_value();
}

// Why a station's keys cannot be used; empty when they can.
QString sectionProblem(const Section &section)
{
    if (!knownKind(section)) return QStringLiteral("unknown kind %1").arg(section.kindText);
    for (const auto &[key, value] : section.keys) {
        const KeyRule *rule = keyRule(section.kind, key);
        if (!rule || value.isEmpty()) continue;
        const QString problem = valueProblem(section.kind, *rule, value);
        if (!problem.isEmpty()) return problem;
    }
    if (section.kind == Kind::Slmp) {
        for (const char *required : {"Host", "Port"})
            if (section.value(required).isEmpty())
                return QStringLiteral("an SLMP station needs %1 (%2)")
                    .arg(QLatin1String(required),
                         QLatin1String(keyRule(Kind::Slmp, QLatin1String(required))->expected));
        try {
            slmpStationFromKeys(section.lowered());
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
    if (section.kind == Kind::Simulator) {
        const QString cpu = section.value("CpuName");
        const QString scenario = section.value("Scenario");
        return QStringLiteral("built-in simulator, %1, scenario %2")
            .arg(cpu.isEmpty() ? QString::fromLatin1(SimulatedPlc::kDefaultCpuName) : cpu,
                 scenario.isEmpty() ? QStringLiteral("Demo") : scenario);
    }
    const SlmpStation station = slmpStationFromKeys(section.lowered());
    return QStringLiteral("%1:%2 %3")
        .arg(station.host, QString::number(station.port),
             station.transport == SlmpStation::Transport::Udp ? QStringLiteral("UDP")
                                                              : QStringLiteral("TCP"));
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
    void print(const QString &line) { m_result.output += line + u'\n'; }

    QString m_path;
    StationSetupResult &m_result;
};

int Command::list()
{
    const IniFile ini(m_path);
    print(QStringLiteral("settings file: %1").arg(m_path));
    for (int n = 0; n < StationDirectory::kStationCount; ++n) {
        const Section section = readSection(ini, n);
        if (!section.defined && n != 0) continue;
        bool usable = true;
        QString where = target(section, usable);
        if (!section.defined) where += QStringLiteral(" (no section: the default)");
        const QString comment =
            ini.readString(QStringLiteral("MXCompo"), QStringLiteral("StationNo%1").arg(n));
        const QString kind = knownKind(section) ? kindName(section.kind) : section.kindText;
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
    const Section section = readSection(ini, station);
    if (!section.defined && station != 0)
        return fail(QStringLiteral("station %1 is not defined in %2").arg(station).arg(m_path));
    bool usable = true;
    const QString where = target(section, usable);
    print(QStringLiteral("[%1]  %2%3")
              .arg(sectionName(station), where,
                   section.defined ? QString() : QStringLiteral(" (no section: the default)")));
    if (!knownKind(section)) {
        for (const auto &[key, value] : section.keys)
            print(QStringLiteral("%1=%2").arg(key, value));
        return StationSetupResult::kFailed;
    }
    const Kind kind = section.kind;
    for (const KeyRule &rule : kKeys) {
        if (rule.kind && *rule.kind != kind) continue;
        const QString value = section.value(rule.name);
        if (!value.isEmpty())
            print(QStringLiteral("%1=%2").arg(QLatin1String(rule.name), value));
        else if (rule.byDefault)
            print(QStringLiteral("%1=%2  (default)")
                      .arg(QLatin1String(rule.name), QLatin1String(rule.byDefault)));
        else
            print(QStringLiteral("%1=  (missing)").arg(QLatin1String(rule.name)));
    }
    for (const auto &[key, value] : section.keys)
        if (!keyRule(kind, key))
            print(QStringLiteral("%1=%2  (not used by %3 stations)").arg(key, value, kindName(kind)));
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
        if (key.compare(QLatin1String("Kind"), Qt::CaseInsensitive) == 0) kindChange = value;
        changes.append({key, value});
    }

    IniFile ini(m_path);
    Section section = readSection(ini, station);
    if (kindChange) {
        if (!kindFromText(*kindChange))
            return fail(valueProblem(Kind::Simulator, *keyRule(Kind::Simulator, QStringLiteral("Kind")),
                                     *kindChange));
        section.kindText = *kindChange;
        section.kind = *kindFromText(*kindChange);
    } else if (!knownKind(section)) {
        return fail(QStringLiteral("station %1 has Kind=%2, which this program does not know; set Kind too")
                        .arg(station)
                        .arg(section.kindText));
    }
    const Kind kind = section.kind;

    // Every key is judged before anything is written, so a bad line changes nothing.
    QList<QPair<QString, QString>> written;
    for (const auto &[key, value] : std::as_const(changes)) {
        const KeyRule *rule = keyRule(kind, key);
        if (!rule)
            return fail(QStringLiteral("%1 is not a key of %2 stations; their keys are %3")
                            .arg(key, kindName(kind), keyNames(kind).join(QStringLiteral(", "))));
        if (!value.isEmpty()) {
            const QString problem = valueProblem(kind, *rule, value);
            if (!problem.isEmpty()) return fail(problem);
        }
        const QString name = QLatin1String(rule->name);
        const QString stored = name == QLatin1String("Kind") && !value.isEmpty() ? kindName(kind) : value;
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
            ini.removeKey(sectionName(station), key);
        else
            ini.setValue(sectionName(station), key, value);
    }
    try {
        ini.save();
    } catch (const Error &e) {
        return fail(e.message());
    }
    bool usable = true;
    print(QStringLiteral("station %1: %2")
              .arg(station)
              .arg(target(readSection(IniFile(m_path), station), usable)));
    return 0;
}

int Command::remove(int station)
{
    IniFile ini(m_path);
    if (!ini.sectionNames().contains(sectionName(station), Qt::CaseInsensitive))
        return fail(QStringLiteral("station %1 is not defined in %2").arg(station).arg(m_path));
    ini.removeSection(sectionName(station));
    try {
        ini.save();
    } catch (const Error &e) {
        return fail(e.message());
    }
    print(QStringLiteral("station %1 removed").arg(station));
    return 0;
}

// A failed SLMP call told in words.
QString slmpFailure(int status, const SlmpConnection &connection, const SlmpStation &station)
{
    const QString timedOut = QStringLiteral("timed out: no answer within %1 ms").arg(station.timeout.count());
    if (status >= SlmpConnection::kEndCodeBase) {
        const auto endCode = quint16(status - SlmpConnection::kEndCodeBase);
        return QStringLiteral("end code %1: %2")
            .arg(QString::number(endCode, 16).toUpper().rightJustified(4, u'0'),
                 slmp::endCodeMeaning(endCode));
    }
    switch (status) {
    case SlmpConnection::kConnectFailed:
        switch (connection.openError()) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("connection refused");
        case QAbstractSocket::SocketTimeoutError:
            return timedOut;
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("host not found");
        case QAbstractSocket::NetworkError:
            return QStringLiteral("network unreachable");
        default:
            return QStringLiteral("cannot connect");
        }
    case SlmpConnection::kNoAnswer:
        return timedOut;
    case SlmpConnection::kLinkDown:
        return QStringLiteral("the PLC closed the connection");
    case SlmpConnection::kBadReply:
        return QStringLiteral("the reply is not an SLMP 3E binary frame");
    default:
        return QStringLiteral("failed (status %1)").arg(status);
    }
}

int Command::test(int station)
{
    const IniFile ini(m_path);
    const Section section = readSection(ini, station);
    if (!section.defined && station != 0)
        return fail(QStringLiteral("station %1 is not defined in %2").arg(station).arg(m_path));
    bool usable = true;
    const QString where = target(section, usable);
    const QString prefix = QStringLiteral("station %1 (%2): ").arg(station).arg(where);
    if (!usable) return fail(QStringLiteral("station %1: %2").arg(station).arg(where));

    StationDirectory directory(stationDefinitions(ini));
    const std::unique_ptr<PlcConnection> plc = directory.connect(station);
    if (!plc) return fail(prefix + QStringLiteral("cannot be used"));
    auto *slmpPlc = dynamic_cast<SlmpConnection *>(plc.get());
    std::optional<SlmpStation> slmpStation;
    if (slmpPlc) {
        slmpStation = slmpStationFromKeys(section.lowered());
        slmpPlc->setReadAheadEnabled(false); // one word, one request: the round trip is what is timed
    }
    const auto failure = [&](int status) {
        return slmpPlc ? slmpFailure(status, *slmpPlc, *slmpStation)
                       : QStringLiteral("failed (status %1)").arg(status);
    };

    int status = plc->open();
    if (status != 0) return fail(prefix + QStringLiteral("cannot connect: ") + failure(status));

    QString cpuName;
    int cpuCode = 0;
    QString cpuText;
    status = plc->cpuType(cpuName, cpuCode);
    if (status == 0) {
        cpuText = cpuName;
    } else if (slmpPlc && status >= SlmpConnection::kEndCodeBase) {
        // Built-in ports of Q and L CPUs do not tell their type; the station works all the same.
        cpuText = QStringLiteral("not told (%1; set CpuName)").arg(failure(status));
    } else {
        plc->close();
        return fail(prefix + QStringLiteral("connected, but the CPU type could not be read: ") +
                    failure(status));
    }

    bool octal = slmp::isFxCpuName(cpuName);
    if (slmpStation && slmpStation->numbering != slmp::Numbering::Auto)
        octal = slmpStation->numbering == slmp::Numbering::Octal;
    const QString block = octal ? QStringLiteral("X0–X17") : QStringLiteral("X0–XF");

    qint16 word = 0;
    QElapsedTimer roundTrip;
    roundTrip.start();
    status = plc->readDeviceBlock(QStringLiteral("X0"), 1, &word);
    const double ms = double(roundTrip.nsecsElapsed()) / 1e6;
    plc->close();
    if (status != 0)
        return fail(prefix + QStringLiteral("connected, CPU %1, but reading %2 failed: %3")
                                 .arg(cpuText, block, failure(status)));
    print(QStringLiteral("connected, CPU %1, %2 = 0x%3, %4 ms")
              .arg(cpuText, block, QString::number(quint16(word), 16).toUpper().rightJustified(4, u'0'),
                   QString::number(ms, 'f', 1)));
    return 0;
}

std::optional<int> stationNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok || n < 0 || n >= StationDirectory::kStationCount) return std::nullopt;
    return n;
}

} // namespace

StationDefinitions stationDefinitions(const IniFile &ini)
{
    StationDefinitions definitions;
    for (int n = 0; n < StationDirectory::kStationCount; ++n) {
        const auto keys = ini.sectionKeys(sectionName(n));
        if (keys.isEmpty()) continue;
        StationDefinition &values = definitions[n];
        for (const auto &[key, value] : keys)
            values.insert(key.toLower(), value);
    }
    return definitions;
}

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
        "Keys: Kind=Simulator|SLMP\n"
        "  SLMP: Host, Port (both needed), Transport TCP|UDP, Timeout (ms), Numbering Auto|Octal|Hex,\n"
        "        CpuName, Network, Pc, ModuleIo, Station (hexadecimal)\n"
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
