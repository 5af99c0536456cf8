#include "remote/requesthandler.h"

#include "base/textcodec.h"
#include "plc/deviceinversion.h"

#include <algorithm>

namespace {

constexpr int kStartListSize = 256;
// No code page in use has characters longer than this.
constexpr qsizetype kLongestCharacter = 4;

bool isTrimmed(QChar c)
{
    return c.unicode() <= 0x20;
}

// The arguments and the first blank among them; -1 when there is none.
struct Arguments
{
    QString text;
    qsizetype blank;
};

Arguments argumentsOf(const QString &line)
{
    const QString text = line.mid(3);
    return {text, text.indexOf(u' ')};
}

} // namespace

QString decodeRequest(const QByteArray &line, const TextCodec &codec)
{
    if (const auto text = codec.decode(line)) return *text;

    // Character by character: the shortest byte sequence that decodes is the next character.
    QString text;
    text.reserve(line.size());
    for (qsizetype i = 0; i < line.size();) {
        qsizetype length = 1;
        std::optional<QString> character;
        for (; length <= kLongestCharacter && i + length <= line.size(); ++length) {
            character = codec.decode(line.mid(i, length));
            if (character) break;
        }
        if (character) {
            text += *character;
            i += length;
        } else {
            text += QChar::ReplacementCharacter;
            ++i;
        }
    }
    return text;
}

QByteArray encodeReply(const QString &text, const TextCodec &codec)
{
    return codec.encode(text) + "\r\n";
}

QString trimRequest(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

RemoteCommand recognizeCommand(const QString &line, bool confirmations)
{
    if (line == u"CPU") return RemoteCommand::Cpu;
    if (confirmations) {
        if (line == u"OK") return RemoteCommand::Pass;
        if (line == u"NX") return RemoteCommand::Skip;
        if (line == u"NP") return RemoteCommand::Point;
        if (line.startsWith(u"NG ") && !failRemark(line).isEmpty()) return RemoteCommand::Fail;
    }
    const QStringView command = QStringView(line).left(2);
    if (command == u"RD") return RemoteCommand::Read;
    if (command == u"WR") return RemoteCommand::Write;
    if (command == u"CF") return RemoteCommand::Choose;
    return RemoteCommand::Unknown;
}

QString failRemark(const QString &line)
{
    return line.mid(3).trimmed();
}

QString readReply(const TWordAry &current, const TWordAry &previous, const QString &letter, int start,
                  const QString &comment)
{
    QString reply;
    reply.reserve(72 + comment.size());
    for (const qint16 word : current)
        reply += wordToHex(word);
    for (const qint16 word : previous)
        reply += wordToHex(word);
    reply += u' ' + letter + u' ' + remoteStartText(start);
    if (!comment.isEmpty()) reply += u' ' + comment;
    return reply;
}

std::optional<QString> writeDeviceName(const QString &line)
{
    const Arguments arguments = argumentsOf(line);
    if (arguments.blank < 0) return std::nullopt;
    return arguments.text.left(arguments.blank);
}

QString answerWrite(PlcAccess &plc, const QString &line)
{
    const std::optional<QString> device = writeDeviceName(line);
    if (!device) return QStringLiteral("NG");
    return writeReply(invertDevice(plc, *device));
}

QString writeReply(const Inversion &inversion)
{
    if (inversion.outcome != Inversion::Outcome::Written) return QStringLiteral("NG");
    return inversion.written == 1 ? QStringLiteral("ON") : QStringLiteral("OFF");
}

std::optional<BlockChoice> chooseBlock(const QString &line, bool fx)
{
    const Arguments arguments = argumentsOf(line);
    if (arguments.blank < 0) return std::nullopt;
    const QString letter = trimRequest(arguments.text.left(arguments.blank));
    const int start = remoteStartNumber(arguments.text.mid(arguments.blank + 1));
    const int index = std::clamp(remoteStartListIndex(start, fx), 0, kStartListSize - 1);
    return BlockChoice{letter == u"Y" ? 1 : 0, index};
}
