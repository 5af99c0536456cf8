#include "remote/requestservice.h"

#include "plc/plcaccess.h"

void answerRequest(const QByteArray &data, const TextCodec &codec, RequestHost &host)
{
    const QString line = trimRequest(decodeRequest(data, codec));
    host.showRequest(line);
    switch (recognizeCommand(line)) {
    case RemoteCommand::Cpu: {
        host.setPolling(false);
        const QString reply = host.cpuTypeText();
        host.send(reply);
        host.showReply(reply);
        host.setPolling(true);
        break;
    }
    case RemoteCommand::Read: {
        host.setPolling(false);
        const QString device = host.lastChangedDevice();
        const QString comment = device.isEmpty() ? QString() : host.deviceComment(device);
        const QString reply =
            readReply(host.currentWords(), host.wordsOfLastRead(), host.blockLetter(), host.blockStart(), comment);
        host.send(reply);
        host.showReply(reply);
        host.wordsOfLastRead() = host.currentWords();
        host.setPolling(true);
        break;
    }
    case RemoteCommand::Write: {
        host.setPolling(false);
        const QString reply = answerWrite(host.plc(), line);
        host.send(reply);
        host.showReply(reply);
        host.setPolling(true);
        break;
    }
    case RemoteCommand::Choose: {
        host.setPolling(false);
        if (const auto choice = chooseBlock(line, host.fxNumbering())) {
            host.showReply(QString::fromUtf16(kChooseReply));
            host.send(QString::fromUtf16(kChooseReply));
            host.selectBlock(*choice);
        }
        host.setPolling(true);
        break;
    }
    case RemoteCommand::Unknown:
        host.send(QString::fromUtf16(kUnknownReply));
        break;
    }
}
