#include "monitor/commentfileflow.h"

#include "comments/commentfile.h"
#include "widgets/dialogs.h"

#include <QFileInfo>

namespace {

const QString kFilter = QStringLiteral("CSV ファイル (*.csv);;テキストファイル (*.txt)");

QString folderOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).path();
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

CommentFileFlow::AtStart CommentFileFlow::askAtStart(const QString &path) const
{
    if (path.isEmpty() || !QFileInfo::exists(path)) return AtStart::Keep;
    if (m_dialogs.askYesNo(
            m_window, QStringLiteral("前回終了時のコメントファイル\r%1\rを、読み込みますか？").arg(path)))
        return AtStart::Load;
    if (m_dialogs.askYesNo(
            m_window, QStringLiteral("前回終了時のコメントファイル名\r%1\rを、削除しますか？").arg(path)))
        return AtStart::Forget;
    return AtStart::Keep;
}
