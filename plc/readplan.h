#pragma once

#include <QList>
#include <QString>

// Device memory read together in one tick: runs of 16-bit words, each named by its device letters and
// the number of its first device. A word of a bit device (X, Y, M) holds 16 devices from a multiple of
// 16 on, bit 0 the lowest; a word device (D) is one device a word. Numbers are plain numbers: how X and Y
// are written (octal or hexadecimal) does not matter here.
struct WordRange
{
    QString letters; // upper case: "X", "Y", "M", "D"
    int first = 0;
    int words = 1;

    bool isBitDevice() const;
    // The number of the first device after the range.
    int end() const { return first + words * (isBitDevice() ? 16 : 1); }
    bool operator==(const WordRange &) const = default;
};

// The words of a tick: made once when what is watched changes, then read every tick. Ranges of one
// device are sorted by number; ranges that overlap or touch are joined, so each range is one contiguous
// run that a PLC can read with one batch read.
class ReadPlan
{
public:
    ReadPlan() = default;
    explicit ReadPlan(const QList<WordRange> &ranges);

    const QList<WordRange> &ranges() const { return m_ranges; }
    bool isEmpty() const { return m_ranges.isEmpty(); }
    int wordCount() const { return m_words; }
    // Where range r's words begin in a read's buffer.
    int offsetOf(int range) const { return m_offsets.value(range, -1); }
    // The buffer index of the word that holds device number of letters; -1 when the plan does not read it.
    int wordIndex(const QString &letters, int number) const;
    // Plans with the same ranges have the same key, so a connection may keep a plan's requests encoded.
    quint64 key() const { return m_key; }

    bool operator==(const ReadPlan &other) const { return m_ranges == other.m_ranges; }

private:
    QList<WordRange> m_ranges;
    QList<int> m_offsets;
    int m_words = 0;
    quint64 m_key = 0;
};
