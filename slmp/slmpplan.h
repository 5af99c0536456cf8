#pragma once

#include "slmp/slmpframe.h"

#include <QList>

#include <optional>

class ReadPlan;

// A tick's words in the requests a station takes: a multiple-block batch read or a random read carries
// every range of the plan in one request as far as the CPU's limits allow; batch reads take a request for
// each contiguous range (and more for ranges longer than a frame takes).
namespace slmp {

enum class PlanRead
{
    MultiBlock, // 0406
    Random,     // 0403, word units
    Batch       // 0401 for each range
};

// "0406 multiple-block batch read".
QString planReadName(PlanRead command);

struct PlanRequest
{
    Request request;
    // Where each word of the reply goes in the plan's buffer, in the reply's order.
    QList<int> targets;
};

// Nothing when a range names a device that no frame carries.
std::optional<QList<PlanRequest>> planRequests(const Header &header, const ReadPlan &plan, PlanRead command);

// A PLC that answers a command with one of these does not take it at all (unknown command, a subcommand
// it lacks, a request of a length it does not expect): the station reads the plan another way.
bool refusesCommand(quint16 endCode);

} // namespace slmp
