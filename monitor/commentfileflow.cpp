#include "monitor/commentfileflow.h"

#include "base/textcodec.h"
#include "comments/commentfile.h"
#include "widgets/dialogs.h"

#include <QFileInfo>

namespace {

const QString kFilter = QStringLiteral("CSV ファイル (*.csv);;テキストファイル (*.txt)");

QString folderOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).path();
}

// The progress of one piece of work, through the dialogs; none when they show none.
CommentFileProgress progressOf(const std::unique_ptr<Dialogs::Progress> &shown)
{
    if (!shown) return {};
    return [&shown](qint64 done, qint64 total) { return shown->advance(done, total); };
}

QString lossQuestion(const UnwritableCharacters &lost, const TextCodec &codec)
{
    return QStringLiteral(
               "コードページ %1 で書けない文字が %2 個あります。\n"
               "最初は %3 行目 (%4 コメントの %5 行目) の「%6」(U+%7) です。\n\n"
               "UTF-8 (BOM 付き) で保存すると、すべての文字がそのまま残り、読み込むこともできます。")
        .arg(codec.name())
        .arg(lost.count)
        .arg(lost.line)
        .arg(lost.table)
        .arg(lost.row)
        .arg(lost.first)
        .arg(QString::number(lost.first.toUcs4().value(0), 16).toUpper().rightJustified(4, u'0'));
}

} // namespace

QString CommentFileFlow::chooseToLoad(const QString &current) const
{
    return m_dialogs.openFileName(m_window, folderOf(current), kFilter);
}

QString CommentFileFlow::chooseToSave(const QString &current) const
{
    const QString chosen = m_dialogs.saveFileName(m_window, folderOf(current), kFilter);
    if (chosen.isEmpty()) return {};
    const QString name = commentSaveName(chosen);
    if (QFileInfo::exists(name) &&
        !m_dialogs.askYesNo(m_window, QStringLiteral("すでにファイルが存在します．上書きしますか？")))
        return {};
    return name;
}

bool CommentFileFlow::load(const QString &path, const TextCodec &codec, CommentTableModel &xTable,
                           CommentTableModel &yTable) const
{
    const auto shown =
        m_dialogs.progress(m_window, QStringLiteral("コメントファイルを読み込んでいます\n%1").arg(path));
    return loadCommentFile(path, codec, xTable, yTable, progressOf(shown));
}

bool CommentFileFlow::save(const QString &path, const CommentTableModel &xTable,
                           const CommentTableModel &yTable, const TextCodec &codec) const
{
    const QString text = QStringLiteral("コメントファイルを保存しています\n%1").arg(path);
    std::optional<UnwritableCharacters> lost;
    {
        const auto shown = m_dialogs.progress(m_window, text);
        lost = findUnwritableCharacters(xTable, yTable, codec, progressOf(shown));
    }
    if (!lost) return false;
    TextCodec written = codec;
    ByteOrderMark byteOrderMark = ByteOrderMark::Without;
    if (lost->count > 0) {
        switch (m_dialogs.askChoice(m_window, lossQuestion(*lost, codec),
                                    {QStringLiteral("UTF-8 で保存"), QStringLiteral("「?」にして保存"),
                                     QStringLiteral("キャンセル")})) {
        case 0:
            written = TextCodec::utf8();
            byteOrderMark = ByteOrderMark::With;
            break;
        case 1:
            break;
        default:
            return false;
        }
    }
    const auto shown = m_dialogs.progress(m_window, text);
    return saveCommentFile(path, xTable, yTable, written, progressOf(shown), byteOrderMark);
}

CommentFileFlow::AtStart CommentFileFlow::askAtStart(const QString &path) const
{
    // A folder or a device of that name is no comment file to offer.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return AtStart::Keep;
    if (m_dialogs.askYesNo(
            m_window, QStringLiteral("前回終了時のコメントファイル\r%1\rを、読み込みますか？").arg(path)))
        return AtStart::Load;
    if (m_dialogs.askYesNo(
            m_window, QStringLiteral("前回終了時のコメントファイル名\r%1\rを、削除しますか？").arg(path)))
        return AtStart::Forget;
    return AtStart::Keep;
}
