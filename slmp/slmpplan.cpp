#include "slmp/slmpplan.h"

#include "plc/readplan.h"

#include <algorithm>
#include <functional>

namespace slmp {
namespace {

struct Piece
{
    Block block;
    int target = 0; // buffer index of its first word
};

// The plan's ranges as devices, each cut into pieces of at most most(device) words.
std::optional<QList<Piece>> pieces(const ReadPlan &plan, const std::function<int(const Device &)> &most)
{
    QList<Piece> out;
    for (int r = 0; r < plan.ranges().size(); ++r) {
        const WordRange &range = plan.ranges().at(r);
        const DeviceKind *kind = deviceKindOf(range.letters);
        if (!kind || qstrlen(kind->letters) != size_t(range.letters.size()) ||
            kind->bit != range.isBitDevice())
            return std::nullopt;
        const Device device{kind->code, quint32(range.first), kind->bit};
        const int limit = most(device);
        for (int done = 0; done < range.words;) {
            const int count = std::min(limit, range.words - done);
            Device part = device;
            part.number += (device.bit ? 16u : 1u) * quint32(done);
            out.append({{part, count}, plan.offsetOf(r) + done});
            done += count;
        }
    }
    return out;
}

QList<PlanRequest> batches(const Header &header, const QList<Piece> &all)
{
    QList<PlanRequest> out;
    for (const Piece &piece : all) {
        PlanRequest request{readRequest(header, piece.block.device, piece.block.points, false), {}};
        for (int w = 0; w < piece.block.points; ++w)
            request.targets.append(piece.target + w);
        out.append(request);
    }
    return out;
}

QList<PlanRequest> randomReads(const Header &header, const QList<Piece> &all)
{
    QList<PlanRequest> out;
    QList<Device> devices;
    PlanRequest next;
    const auto flush = [&] {
        if (devices.isEmpty()) return;
        next.request = randomReadRequest(header, devices);
        out.append(next);
        next = {};
        devices.clear();
    };
    for (const Piece &piece : all)
        for (int w = 0; w < piece.block.points; ++w) {
            if (devices.size() == kMaxRandomWordPoints) flush();
            Device device = piece.block.device;
            device.number += (device.bit ? 16u : 1u) * quint32(w);
            devices.append(device);
            next.targets.append(piece.target + w);
        }
    flush();
    return out;
}

QList<PlanRequest> multiBlockReads(const Header &header, const QList<Piece> &all)
{
    QList<PlanRequest> out;
    QList<Piece> words, bits;
    int points = 0;
    const auto flush = [&] {
        if (words.isEmpty() && bits.isEmpty()) return;
        PlanRequest next;
        QList<Block> wordBlocks, bitBlocks;
        for (const auto &[list, blocks] : {std::pair{&words, &wordBlocks}, std::pair{&bits, &bitBlocks}})
            for (const Piece &piece : *list) {
                blocks->append(piece.block);
                for (int w = 0; w < piece.block.points; ++w)
                    next.targets.append(piece.target + w);
            }
        next.request = multiBlockReadRequest(header, wordBlocks, bitBlocks);
        out.append(next);
        words.clear();
        bits.clear();
        points = 0;
    };
    for (Piece piece : all) {
        while (piece.block.points > 0) {
            if (words.size() + bits.size() == kMaxBlocks || points == kMaxWordPoints) flush();
            Piece part = piece;
            part.block.points = std::min(piece.block.points, kMaxWordPoints - points);
            (part.block.device.bit ? bits : words).append(part);
            points += part.block.points;
            piece.block.points -= part.block.points;
            piece.block.device.number += (piece.block.device.bit ? 16u : 1u) * quint32(part.block.points);
            piece.target += part.block.points;
        }
    }
    flush();
    return out;
}

} // namespace

QString planReadName(PlanRead command)
{
    switch (command) {
    case PlanRead::MultiBlock:
        return QStringLiteral("0406 multiple-block batch read");
    case PlanRead::Random:
        return QStringLiteral("0403 random read");
    case PlanRead::Batch:
        break;
    }
    return QStringLiteral("0401 batch read");
}

std::optional<QList<PlanRequest>> planRequests(const Header &header, const ReadPlan &plan, PlanRead command)
{
    const Frame frame = header.format.frame;
    if (frame == Frame::E1) command = PlanRead::Batch; // the adapter knows batch reads only
    const std::optional<QList<Piece>> all = pieces(plan, [&](const Device &device) {
        return command == PlanRead::Batch ? maxBatchWords(frame, device.bit) : kMaxWordPoints;
    });
    if (!all) return std::nullopt;
    switch (command) {
    case PlanRead::MultiBlock:
        return multiBlockReads(header, *all);
    case PlanRead::Random:
        return randomReads(header, *all);
    case PlanRead::Batch:
        break;
    }
    return batches(header, *all);
}

bool refusesCommand(quint16 endCode)
{
    return endCode == kEndUnknownCommand || endCode == kEndWrongUnit || endCode == kEndLengthMismatch;
}

} // namespace slmp
