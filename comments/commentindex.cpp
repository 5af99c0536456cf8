#include "comments/commentindex.h"

#include "comments/textcolumn.h"
#include "numbering/numbering.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

void CommentIndex::rebuild(const TextColumn &names)
{
    const size_t capacity = std::bit_ceil(std::max<size_t>(2 * names.size(), 16));
    if (m_slots.size() != capacity)
        m_slots.assign(capacity, Slot{0, -1});
    else
        std::fill(m_slots.begin(), m_slots.end(), Slot{0, -1});
    m_shift = 32 - std::countr_zero(capacity);
    m_firstBadRow = -1;

    // Names are read a batch at a time and then inserted in a tight loop: there the slots' cache
    // misses overlap, while between two conversions each one would stall on its own.
    constexpr size_t kBatch = 1024;
    std::array<Slot, kBatch> batch;
    for (size_t begin = 0; begin < names.size() && m_firstBadRow < 0; begin += kBatch) {
        const size_t end = std::min(names.size(), begin + kBatch);
        size_t count = 0;
        for (size_t r = begin; r < end; ++r) {
            const QStringView name = names[r];
            if (name.size() < 2) continue;
            // Borrowed, not copied: a rebuild reads every name of the table.
            const std::optional<int> number =
                parseHex(QString::fromRawData(name.constData() + 1, name.size() - 1));
            if (!number) {
                m_firstBadRow = int(r);
                break;
            }
            batch[count++] = Slot{*number, int(r)};
        }
        for (size_t k = 0; k < count; ++k) {
            Slot &slot = m_slots[size_t(slotOf(batch[k].number))];
            if (slot.row < 0) slot = batch[k];
        }
    }
}

int CommentIndex::firstRow(int number) const
{
    return m_slots.empty() ? -1 : m_slots[size_t(slotOf(number))].row;
}

// The slot that holds the number, or the free slot where it would go.
qsizetype CommentIndex::slotOf(int number) const
{
    const size_t mask = m_slots.size() - 1;
    // The high bits of the product, so that numbers with the same low digits (X0000, X0100, X0200)
    // still spread.
    size_t i = (quint32(number) * 0x9E3779B9u) >> m_shift;
    while (m_slots[i].row >= 0 && m_slots[i].number != number)
        i = (i + 1) & mask;
    return qsizetype(i);
}
