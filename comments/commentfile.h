#pragma once

#include "comments/commenttablemodel.h"

#include <QString>

#include <functional>
#include <optional>

class TextCodec;

// The comment file: one line per entry, device name, comma, comment.

// The largest comment file that is read: ten million lines of a usual length, far beyond the devices
// of any PLC, and still within what the tables can hold in memory.
inline constexpr qint64 kMaxCommentFileSize = qint64(256) << 20;

// How far a load or save has come, called after each piece of it with the work done of the whole
// (in units of the function's choosing); returning false cancels it.
using CommentFileProgress = std::function<bool(qint64 done, qint64 total)>;

// The entries of a comment file, in file order, for each table.
struct CommentFileContent
{
    CommentEntries x;
    CommentEntries y;
};

// Reads and parses the whole file. A byte-order mark (UTF-8, UTF-16LE, UTF-16BE) chooses the
// encoding; without one, a text that is valid UTF-8 and not plain ASCII is UTF-8, any other the
// code page of codec. Throws Error naming the file when it cannot be read or decoded, when it is not a
// regular file (a FIFO, a device), when it is larger than kMaxCommentFileSize and when memory runs out.
// Nothing when progress cancelled it.
std::optional<CommentFileContent> readCommentFile(const QString &path, const TextCodec &codec,
                                                  const CommentFileProgress &progress);
CommentFileContent readCommentFile(const QString &path, const TextCodec &codec);

// Each table gets exactly its entries; a table without entries keeps one empty row.
void applyCommentFile(CommentFileContent content, CommentTableModel &xTable, CommentTableModel &yTable);

// Read, then apply: the tables stay as they were when the read fails or is cancelled (false).
bool loadCommentFile(const QString &path, const TextCodec &codec, CommentTableModel &xTable,
                     CommentTableModel &yTable, const CommentFileProgress &progress = {});

// The characters of the tables that a save in the code page of codec would write as "?".
struct UnwritableCharacters
{
    qsizetype count = 0; // code points
    QString first;       // the first of them
    int line = 0;        // its line in the file, from 1
    QChar table;         // its table, 'X' or 'Y', and its row there
    int row = 0;
};
// Nothing when progress cancelled the search.
std::optional<UnwritableCharacters> findUnwritableCharacters(const CommentTableModel &xTable,
                                                             const CommentTableModel &yTable,
                                                             const TextCodec &codec,
                                                             const CommentFileProgress &progress = {});

enum class ByteOrderMark
{
    Without,
    With
};

// Every row of the X table, then every row of the Y table, as "name,comment" CR LF in the code page
// of codec, without byte-order mark unless asked for. The file is replaced as a whole or not at all;
// a replaced file keeps its owner and mode. Throws Error naming the file when it cannot be written
// (with the reason: no space left on the disk, not a regular file, ...). False when progress cancelled
// the save; the file is then as it was.
bool saveCommentFile(const QString &path, const CommentTableModel &xTable, const CommentTableModel &yTable,
                     const TextCodec &codec, const CommentFileProgress &progress = {},
                     ByteOrderMark byteOrderMark = ByteOrderMark::Without);

// The name a save goes to: the chosen one, with ".csv" added when it has no extension; a name that
// ends in a dot has none.
QString commentSaveName(const QString &chosen);
