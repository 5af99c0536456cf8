#pragma once

#include "slmp/slmpframe.h"

// The A-compatible 1E frame behind the frame functions of slmpframe.h. It has no length field: a reply
// is framed by the request it answers, a request by its command and number of points.
namespace slmp::e1 {

QByteArray requestBytes(const Request &request);
ResponseParse parseResponse(const Request &sent, const QByteArray &buffer);
std::optional<Format> recogniseReply(const QByteArray &bytes);
RequestParse parseRequest(const QByteArray &buffer, const Port &port);
QByteArray replyBytes(const Request &request, quint16 endCode, const QByteArray &data);

} // namespace slmp::e1
