// The comment file reader on arbitrary bytes: whatever it accepts must save and load back to the
// same tables.
#include "fuzzsupport.h"

#include "base/error.h"
#include "base/textcodec.h"
#include "comments/commentfile.h"
#include "comments/commenttablemodel.h"

#include <QFile>

#include <algorithm>

namespace {

const QByteArray kByteOrderMarks[] = {{}, "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// What a text becomes after a trip through the code page: characters it cannot hold turn into "?".
TextColumn throughCodec(const TextColumn &texts, const TextCodec &codec)
{
    TextColumn out;
    // Behind a letter, as in the file, a U+FEFF of its own is a character and no byte-order mark.
    for (size_t row = 0; row < texts.size(); ++row)
        out.push_back(codec.decode(codec.encode(u'x' + texts.text(row)))
                          .value_or(QStringLiteral("x<undecodable>"))
                          .mid(1));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1) return 0;
    // The first byte picks the code page and the byte-order mark put in front of the rest.
    const quint8 mode = data[0];
    const TextCodec codec =
        *TextCodec::fromSetting((mode & 1) ? QStringLiteral("65001") : QStringLiteral("932"));
    const QByteArray bytes = kByteOrderMarks[(mode >> 1) & 3] +
                             QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QString path = fuzz::scratchDir() + QStringLiteral("/comments.txt");
    writeFile(path, bytes);
    CommentTableModel x, y;
    try {
        loadCommentFile(path, codec, x, y);
    } catch (const Error &) {
        return 0; // refused as a whole; the tables stay as they were
    }
    for (const CommentTableModel *table : {&x, &y}) {
        FUZZ_CHECK(table->entries().names.size() == table->entries().comments.size());
        FUZZ_CHECK(table->rowCountWithHeader() >= 2);
    }

    saveCommentFile(path, x, y, codec);
    // A saved code page text that happens to be valid UTF-8 with non-ASCII bytes is read back as UTF-8:
    // the reader's deliberate choice for files without a byte-order mark, so no round trip is owed.
    if (!codec.isUtf8()) {
        QFile saved(path);
        FUZZ_CHECK(saved.open(QIODevice::ReadOnly));
        const QByteArray written = saved.readAll();
        const bool nonAscii = std::any_of(written.begin(), written.end(), [](char c) { return c & 0x80; });
        if (nonAscii && TextCodec::fromSetting(QStringLiteral("65001"))->decode(written)) return 0;
    }
    CommentTableModel x2, y2;
    loadCommentFile(path, codec, x2, y2);
    for (const auto &[before, after] : {std::pair{&x, &x2}, std::pair{&y, &y2}}) {
        FUZZ_CHECK(after->entries().names == throughCodec(before->entries().names, codec));
        FUZZ_CHECK(after->entries().comments == throughCodec(before->entries().comments, codec));
    }
    return 0;
}
