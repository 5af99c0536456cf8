#include "comments/textcolumn.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace {

// Positions are 32 bits wide: four thousand million characters, far beyond the largest comment file.
constexpr size_t kMaxUnits = std::numeric_limits<quint32>::max();
// Packing a small buffer gains too little to be worth it.
constexpr size_t kMinPackedWaste = 1 << 16;

// memmove, which also takes overlapping texts; nothing to do for none, where either may be null.
void copyUnits(char16_t *to, const char16_t *from, size_t count)
{
    if (count > 0) std::memmove(to, from, count * sizeof(char16_t));
}

// Filling tens of megabytes of fresh memory a page at a time costs more than parsing the text that
// goes there; with huge pages the kernel is asked once every two megabytes instead.
void preferHugePages(void *buffer, size_t bytes)
{
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (bytes < 2 * kHugePage) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

TextColumn::TextColumn(std::initializer_list<QString> texts)
{
    m_cells.reserve(texts.size());
    for (const QString &text : texts)
        push_back(text);
}

TextColumn::TextColumn(const TextColumn &other) : m_cells(other.m_cells)
{
    reallocate(other.m_used);
    copyUnits(m_text, other.m_text, other.m_used);
    m_used = other.m_used;
    m_overwritten = other.m_overwritten;
}

TextColumn::TextColumn(TextColumn &&other) noexcept
    : m_text(std::exchange(other.m_text, nullptr)), m_used(std::exchange(other.m_used, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_overwritten(std::exchange(other.m_overwritten, 0)),
      m_cells(std::move(other.m_cells))
{
    other.m_cells.clear();
}

TextColumn &TextColumn::operator=(TextColumn other) noexcept
{
    std::swap(m_text, other.m_text);
    std::swap(m_used, other.m_used);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_overwritten, other.m_overwritten);
    std::swap(m_cells, other.m_cells);
    return *this;
}

TextColumn::~TextColumn()
{
    std::free(m_text);
}

void TextColumn::reserve(size_t rows, size_t units)
{
    m_cells.reserve(rows);
    if (units > m_capacity - m_used) reallocate(std::min(kMaxUnits, m_used + units));
}

void TextColumn::push_back(QStringView text)
{
    const Cell cell = append(text);
    m_cells.push_back(cell);
}

void TextColumn::set(size_t row, QStringView text)
{
    Cell &cell = m_cells[row];
    const size_t size = size_t(text.size());
    if (size <= cell.size) {
        copyUnits(m_text + cell.at, text.utf16(), size);
        m_overwritten += cell.size - size;
        cell.size = quint32(size);
    } else {
        const Cell moved = append(text);
        m_overwritten += cell.size;
        cell = moved;
    }
    packIfMostlyOverwritten();
}

void TextColumn::resize(size_t rows)
{
    for (size_t row = rows; row < m_cells.size(); ++row)
        m_overwritten += m_cells[row].size;
    m_cells.resize(rows);
    packIfMostlyOverwritten();
}

void TextColumn::squeeze()
{
    m_cells.shrink_to_fit();
    if (m_overwritten > 0)
        pack();
    else
        reallocate(m_used);
}

bool operator==(const TextColumn &a, const TextColumn &b)
{
    if (a.size() != b.size()) return false;
    for (size_t row = 0; row < a.size(); ++row)
        if (a[row] != b[row]) return false;
    return true;
}

TextColumn::Cell TextColumn::append(QStringView text)
{
    const size_t size = size_t(text.size());
    if (size == 0) return {};
    if (size > m_capacity - m_used) {
        if (size > kMaxUnits - m_used) throw std::bad_alloc();
        // Growing may move the buffer, and the text with it when it lies there.
        const std::less<const char16_t *> before;
        if (!before(text.utf16(), m_text) && before(text.utf16(), m_text + m_used))
            return append(text.toString());
        reallocate(std::min(kMaxUnits, std::max(m_used + size, m_capacity + m_capacity / 2)));
    }
    copyUnits(m_text + m_used, text.utf16(), size);
    const Cell cell{quint32(m_used), quint32(size)};
    m_used += size;
    return cell;
}

void TextColumn::reallocate(size_t capacity)
{
    if (capacity == m_capacity) return;
    if (capacity == 0) {
        std::free(m_text);
        m_text = nullptr;
    } else {
        void *text = std::realloc(m_text, capacity * sizeof(char16_t));
        if (!text) throw std::bad_alloc();
        m_text = static_cast<char16_t *>(text);
        if (capacity > m_capacity) preferHugePages(text, capacity * sizeof(char16_t));
    }
    m_capacity = capacity;
}

void TextColumn::packIfMostlyOverwritten()
{
    if (m_overwritten > kMinPackedWaste && m_overwritten > m_used / 2) pack();
}

void TextColumn::pack()
{
    size_t live = 0;
    for (const Cell &cell : m_cells)
        live += cell.size;
    auto *packed = static_cast<char16_t *>(live > 0 ? std::malloc(live * sizeof(char16_t)) : nullptr);
    if (live > 0 && !packed) throw std::bad_alloc();
    preferHugePages(packed, live * sizeof(char16_t));
    size_t at = 0;
    for (Cell &cell : m_cells) {
        copyUnits(packed + at, m_text + cell.at, cell.size);
        cell.at = cell.size > 0 ? quint32(at) : 0;
        at += cell.size;
    }
    std::free(m_text);
    m_text = packed;
    m_used = m_capacity = live;
    m_overwritten = 0;
}
