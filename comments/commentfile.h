#pragma once

#include "comments/commenttablemodel.h"

#include <QString>

class TextCodec;

// The comment file: one line per entry, device name, comma, comment.

// The entries of a comment file, in file order, for each table.
struct CommentFileContent
{
    CommentEntries x;
    CommentEntries y;
};

// Reads and parses the whole file. A byte-order mark (UTF-8, UTF-16LE, UTF-16BE) chooses the
// encoding; without one, a text that is valid UTF-8 and not plain ASCII is UTF-8, any other the
// code page of codec. Throws Error naming the file when it cannot be read or decoded.
CommentFileContent readCommentFile(const QString &path, const TextCodec &codec);

// Each table gets exactly its entries; a table without entries keeps one empty row.
void applyCommentFile(CommentFileContent content, CommentTableModel &xTable, CommentTableModel &yTable);

// Read, then apply: the tables stay as they were when the read fails.
void loadCommentFile(const QString &path, const TextCodec &codec, CommentTableModel &xTable,
                     CommentTableModel &yTable);

// Every row of the X table, then every row of the Y table, as "name,comment" CR LF in the code page
// of codec, without byte-order mark. The file is replaced as a whole or not at all. Throws Error
// naming the file when it cannot be written.
void saveCommentFile(const QString &path, const CommentTableModel &xTable, const CommentTableModel &yTable,
                     const TextCodec &codec);

// The name a save goes to: the chosen one, with ".csv" added when it has no extension.
QString commentSaveName(const QString &chosen);
