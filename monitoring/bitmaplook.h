#pragma once

#include <QString>
#include <QtGlobal>

#include "monitoring/datastate.h"

#include <optional>

struct Inversion;

// Colours of the monitor window by their red, green, blue value; the window sets them explicitly so a
// desktop theme cannot change them.
using Rgb = quint32;
namespace Colour {
inline constexpr Rgb kRed = 0xFF0000;
inline constexpr Rgb kLime = 0x00FF00;
inline constexpr Rgb kYellow = 0xFFFF00;
inline constexpr Rgb kWhite = 0xFFFFFF;
inline constexpr Rgb kBlack = 0x000000;
inline constexpr Rgb kSilver = 0xC0C0C0;
inline constexpr Rgb kGray = 0x808080;
inline constexpr Rgb kOrange = 0xFFA500;
inline constexpr Rgb kGreen = 0x008000;
} // namespace Colour

// A cell of the bit map; column 0 and row 0 are the headers.
struct GridCell
{
    int column;
    int row;

    bool operator==(const GridCell &) const = default;
};

// Where a flag of the block lives: 8 flags a row in FX mode, 16 in standard mode. FX flags from 64 on
// fall below the grid's last row.
GridCell flagCell(int flag, bool fx);

// The last change as the large display shows it: the bit name and "ON" or "OFF".
struct LastChangeText
{
    QString name;
    QString state;
};

// The cell that marks the last change, found afresh from the display's texts and the block start; none
// while the display shows no change or the change lies before the block.
std::optional<GridCell> edgeCell(const LastChangeText &last, int start, bool fx);

// How a cell of the bit map is painted over the grid's own painting.
struct CellLook
{
    QString text;                // drawn at the top, centred, when not empty
    std::optional<Rgb> fill;     // none: the grid's own ground stays
    bool fillsWholeCell = false; // headers; data cells keep a one-pixel margin
    Rgb ink = Colour::kBlack;
    bool edgeMark = false; // the cell of the last change
    // Over a data cell while the values are not current: sparse while they are the last known ones,
    // dense while there is no connection.
    enum class Hatch
    {
        None,
        Sparse,
        Dense
    } hatch = Hatch::None;
};

// Headers on silver (the corner on lime), a set bit white on orange, the last change white on red
// when it went on and black on lime, with its number, when it went off.
CellLook bitMapCellLook(GridCell cell, const QString &cellText, const LastChangeText &last, int start,
                        bool fx, DataState state = DataState::Current);

// The text colour of a large display showing a change.
Rgb edgeColour(bool rising);
// The text colour of a manual device field after an inversion.
Rgb inversionColour(const Inversion &inversion);
// The heartbeat mark's colour: green while the values are current, orange while they are the last
// known ones, red without a connection.
Rgb heartbeatColour(DataState state);
// The heartbeat mark after the next tick: filled after anything but filled.
QString nextHeartbeat(const QString &mark);
