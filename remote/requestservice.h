#pragma once

#include "numbering/numbering.h"
#include "plc/deviceinversion.h"
#include "remote/requesthandler.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class PlcAccess;
class TextCodec;

// One received line, decoded and trimmed, and the command it names.
struct Request
{
    QString line;
    RemoteCommand command = RemoteCommand::Unknown;
};

// confirmations: the handheld may pass, fail and skip the points of a check.
Request readRequest(const QByteArray &data, const TextCodec &codec, bool confirmations = false);

// What answering a request sees of the monitor: the block, its last samples, the last change, the
// CPU name, the comment lookup and the PLC.
struct RequestContext
{
    const TWordAry &currentWords;
    const TWordAry &wordsOfLastRead;
    QString letter;
    int start = 0;
    bool fx = true;
    QString cpuName;
    QString lastChange; // the bit name of the last change; empty before the first
    std::function<QString(const QString &device)> comment;
    PlcAccess &plc;
};

// The reply and what the window does after it.
struct RequestAnswer
{
    // Sent with CR LF and shown as the last reply; none: nothing is sent.
    std::optional<QString> reply;
    // The reply is shown before it is sent: CF answers before it changes anything.
    bool shownBeforeSending = false;
    // RD: the words just reported become the words of the last read.
    bool takeWords = false;
    // CF: the block to select, as the operator's lists would.
    std::optional<BlockChoice> block;
    // WR: the device named and what inverting it did.
    QString device;
    std::optional<Inversion> inversion;
    // OK, NG, NX: what the handheld decided of the check's current point, and for NG why; NP: which
    // point that is. The check gives the reply.
    std::optional<RemoteCommand> confirmation;
    QString remark;
};

// Answers a recognised command (not Unknown, which owes "??" and touches nothing else). Errors of the
// comment lookup and the component pass through before anything is sent.
RequestAnswer answerRequest(const Request &request, const RequestContext &context);
