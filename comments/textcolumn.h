#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <initializer_list>
#include <vector>

// The texts of one column of a comment table. They share one buffer of characters, and each row holds
// only where its text lies: a table of a million rows then costs its characters and eight bytes a row,
// not a string object and a heap block for every cell.
//
// A write that fits where the old text was goes there; a longer text goes to the end of the buffer.
// Once more than half of the buffer is overwritten text, it is packed again.
class TextColumn
{
public:
    TextColumn() = default;
    TextColumn(std::initializer_list<QString> texts);
    TextColumn(const TextColumn &other);
    TextColumn(TextColumn &&other) noexcept;
    TextColumn &operator=(TextColumn other) noexcept;
    ~TextColumn();

    size_t size() const { return m_cells.size(); }
    bool empty() const { return m_cells.empty(); }
    // Valid until the column next changes.
    QStringView operator[](size_t row) const
    {
        const Cell cell = m_cells[row];
        return QStringView(m_text + cell.at, qsizetype(cell.size));
    }
    // Null when empty, as a cell that was never written.
    QString text(size_t row) const
    {
        const QStringView text = (*this)[row];
        return text.isEmpty() ? QString() : text.toString();
    }

    // Room for rows texts of units characters in all, so that filling the column moves nothing.
    void reserve(size_t rows, size_t units = 0);
    void push_back(QStringView text);
    void set(size_t row, QStringView text);
    // New rows are empty.
    void resize(size_t rows);
    // Gives back the room that reserve() or overwritten texts hold.
    void squeeze();

    // The characters the buffer holds, overwritten ones included.
    size_t bufferSize() const { return m_used; }

    friend bool operator==(const TextColumn &a, const TextColumn &b);

private:
    struct Cell
    {
        quint32 at = 0;
        quint32 size = 0;
    };

    Cell append(QStringView text);
    void reallocate(size_t capacity);
    void packIfMostlyOverwritten();
    void pack();

    char16_t *m_text = nullptr; // from malloc, so that growing and squeezing can reallocate in place
    size_t m_used = 0;
    size_t m_capacity = 0;
    size_t m_overwritten = 0;
    std::vector<Cell> m_cells;
};
