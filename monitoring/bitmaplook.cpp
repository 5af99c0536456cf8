#include "monitoring/bitmaplook.h"

#include "numbering/numbering.h"
#include "plc/deviceinversion.h"

namespace {

const QString kOn = QStringLiteral("ON");
const QString kOff = QStringLiteral("OFF");

} // namespace

GridCell flagCell(int flag, bool fx)
{
    const int perRow = flagsPerRow(fx);
    return {flag % perRow + 1, flag / perRow + 1};
}

std::optional<GridCell> edgeCell(const LastChangeText &last, int start, bool fx)
{
    if (last.state != kOn && last.state != kOff) return std::nullopt;
    const int n = lastChangeNumber(last.name, fx);
    if (n < start) return std::nullopt;
    return flagCell(n - start, fx);
}

CellLook bitMapCellLook(GridCell cell, const QString &cellText, const LastChangeText &last, int start,
                        bool fx, DataState state)
{
    CellLook look;
    look.text = cellText;
    if (cell.column == 0 || cell.row == 0) {
        const bool corner = cell.column == 0 && cell.row == 0;
        look.fill = corner ? Colour::kLime : Colour::kSilver;
        look.fillsWholeCell = true;
        look.ink = corner ? Colour::kBlack : Colour::kGray;
        return look;
    }
    // Values that are not current are hatched: sparsely while they are this station's last ones, densely
    // when the link is gone or they are not this station's at all.
    if (state == DataState::LastKnown || state == DataState::Stopped) look.hatch = CellLook::Hatch::Sparse;
    if (state == DataState::NoConnection || state == DataState::NoData) look.hatch = CellLook::Hatch::Dense;
    if (edgeCell(last, start, fx) == cell) {
        look.edgeMark = true;
        if (last.state == kOn) {
            look.fill = Colour::kRed;
            look.ink = Colour::kWhite;
        } else {
            // The bit's own cell is empty now; the mark still shows its number.
            look.fill = Colour::kLime;
            look.ink = Colour::kBlack;
            look.text = last.name.mid(1);
        }
        return look;
    }
    if (!cellText.isEmpty()) {
        look.fill = Colour::kOrange;
        look.ink = Colour::kWhite;
    }
    return look;
}

Rgb heartbeatColour(DataState state)
{
    switch (state) {
    case DataState::LastKnown:
        return Colour::kOrange;
    case DataState::NoConnection:
        return Colour::kRed;
    case DataState::NoData:
    case DataState::Stopped:
        return Colour::kGray;
    default:
        return Colour::kGreen;
    }
}

Rgb edgeColour(bool rising)
{
    return rising ? Colour::kRed : Colour::kLime;
}

Rgb inversionColour(const Inversion &inversion)
{
    if (inversion.outcome != Inversion::Outcome::Written) return Colour::kYellow;
    return inversion.written == 1 ? Colour::kRed : Colour::kLime;
}

QString nextHeartbeat(const QString &mark)
{
    static const QString filled = QStringLiteral("■");
    static const QString empty = QStringLiteral("□");
    return mark != filled ? filled : empty;
}
