#pragma once

#include "numbering/numbering.h"
#include "remote/requesthandler.h"

#include <QByteArray>
#include <QString>

class PlcAccess;
class TextCodec;

// What answering a request line needs of the window that owns the block, the polling timer and the
// displays. The window implements it over its controls; everything else is decided here, once.
class RequestHost
{
public:
    virtual ~RequestHost() = default;

    // Polling stops while a request is answered and starts again after it, whatever it was before.
    virtual void setPolling(bool on) = 0;
    virtual void showRequest(const QString &line) = 0;
    virtual void showReply(const QString &reply) = 0;
    // The reply goes out in the code page, followed by CR LF.
    virtual void send(const QString &reply) = 0;

    virtual QString cpuTypeText() const = 0;
    // The device whose bit changed last; empty before the first change.
    virtual QString lastChangedDevice() const = 0;
    virtual QString deviceComment(const QString &device) const = 0;
    virtual QString blockLetter() const = 0;
    virtual int blockStart() const = 0;
    virtual bool fxNumbering() const = 0;
    virtual const TWordAry &currentWords() const = 0;
    virtual TWordAry &wordsOfLastRead() = 0;
    virtual PlcAccess &plc() = 0;
    // Selects the block the way the operator's block combo boxes do.
    virtual void selectBlock(const BlockChoice &choice) = 0;
};

// One received line, CR LF included: shown, recognised and answered. A CF line without a blank
// behind the letter owes no reply; every other line gets exactly one.
void answerRequest(const QByteArray &data, const TextCodec &codec, RequestHost &host);
