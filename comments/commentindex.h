#pragma once

#include <QtGlobal>

#include <vector>

class TextColumn;

// Answers the comment lookup's row scan without scanning: for each device number the first row
// (0-based) whose name has it, and the first row whose name is no hexadecimal number. A scan never
// gets past that row, so rows below it are not indexed.
class CommentIndex
{
public:
    void rebuild(const TextColumn &names);

    // The first row with the number above firstBadRow(), or -1.
    int firstRow(int number) const;
    // The first row whose name, after its first character, is neither empty nor hexadecimal; -1 when none.
    int firstBadRow() const { return m_firstBadRow; }

private:
    struct Slot
    {
        int number;
        int row; // -1: free
    };

    qsizetype slotOf(int number) const;

    // Open addressing with linear probing, at most half full: several times faster to build than the
    // node-based hashes, and the table is rebuilt after every edit of the names.
    std::vector<Slot> m_slots;
    int m_shift = 32;
    int m_firstBadRow = -1;
};
