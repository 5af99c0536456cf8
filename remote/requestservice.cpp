#include "remote/requestservice.h"

Request readRequest(const QByteArray &data, const TextCodec &codec, bool confirmations)
{
    Request request;
    request.line = trimRequest(decodeRequest(data, codec));
    request.command = recognizeCommand(request.line, confirmations);
    return request;
}

RequestAnswer answerRequest(const Request &request, const RequestContext &context)
{
    RequestAnswer answer;
    switch (request.command) {
    case RemoteCommand::Cpu:
        answer.reply = context.cpuName;
        break;
    case RemoteCommand::Read: {
        const QString comment =
            context.lastChange.isEmpty() ? QString() : context.comment(context.lastChange);
        answer.reply =
            readReply(context.currentWords, context.wordsOfLastRead, context.letter, context.start, comment);
        answer.takeWords = true;
        break;
    }
    case RemoteCommand::Write:
        if (const std::optional<QString> device = writeDeviceName(request.line)) {
            answer.device = *device;
            answer.inversion = invertDevice(context.plc, *device);
            answer.reply = writeReply(*answer.inversion);
        } else {
            answer.reply = writeReply(Inversion{});
        }
        break;
    case RemoteCommand::Choose:
        answer.block = chooseBlock(request.line, context.fx);
        if (answer.block) {
            answer.reply = QString::fromUtf16(kChooseReply);
            answer.shownBeforeSending = true;
        }
        break;
    case RemoteCommand::Pass:
    case RemoteCommand::Skip:
    case RemoteCommand::Point:
        answer.confirmation = request.command;
        break;
    case RemoteCommand::Fail:
        answer.confirmation = request.command;
        answer.remark = failRemark(request.line);
        break;
    case RemoteCommand::Unknown:
        answer.reply = QString::fromUtf16(kUnknownReply);
        break;
    }
    return answer;
}
