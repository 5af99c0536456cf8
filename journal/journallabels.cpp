#include "journal/journallabels.h"

#include "journal/journalrow.h"

#include <QRegularExpression>

namespace {

struct Label
{
    const char *word;
    const char *label;
};

constexpr Label kCauses[] = {
    {"poll", "変化"},
    {"manual inversion", "手動反転"},
    {"remote WR", "端末 WR"},
    {"block selected", "ブロック選択"},
    {"link lost", "通信断"},
    {"link back", "通信復帰"},
    {"seen after gap", "途切れ後"},
    {"clock step", "時計変更"},
    {"pulse", "パルス"},
    {"restore", "復元"},
    {"restore failed", "復元失敗"},
    {"overridden", "PLC プログラムが上書き"},
    {"left changed", "変更のまま"},
    {"first read", "初回読み取り"},
    {"program start", "起動"},
    {"program stop", "終了"},
    {"PLC OPEN", "PLC OPEN"},
    {"PLC CLOSE", "PLC CLOSE"},
    {"journal gap", "記録欠落"},
};

constexpr Label kSources[] = {
    {"PLC", "PLC"},
    {"PC", "PC"},
    {"handheld", "端末"},
};

// The reasons the PLC access layer and the journal write, in their English words.
constexpr Label kReasons[] = {
    {"timed out", "応答なし"},
    {"connection refused", "接続拒否"},
    {"station not defined", "局番未定義"},
    {"the PLC closed the connection", "PLC が切断"},
    {"stopped", "停止中"},
    {"not open", "未接続"},
    {"cannot connect", "接続できません"},
    {"host not found", "ホストが見つかりません"},
    {"network unreachable", "ネットワークに届きません"},
    {"the reply does not fit the request", "要求に合わない応答"},
    {"unexpected frames", "想定外のフレーム"},
    {"read failed", "読み取り失敗"},
    {"the PLC answers in ASCII code: set Code=ASCII", "PLC は ASCII コードで応答: Code=ASCII に設定"},
    {"the PLC answers in binary code: set Code=Binary", "PLC はバイナリコードで応答: Code=Binary に設定"},
    {"the PLC answers with 1E frames: set Frame=1E", "PLC は 1E フレームで応答: Frame=1E に設定"},
    {"the PLC answers with 3E frames: set Frame=3E", "PLC は 3E フレームで応答: Frame=3E に設定"},
    {"the PLC answers with 4E frames: set Frame=4E", "PLC は 4E フレームで応答: Frame=4E に設定"},
    {"the station's Numbering contradicts the CPU name", "局の Numbering が CPU 名と合いません"},
    {"old files kept until the clock agrees with the journal", "時計が記録と合うまで古いファイルを残します"},
    {"the clock agrees with the journal again", "時計が記録と合いました"},
};

template <size_t N> QString lookUp(const Label (&labels)[N], const QString &word)
{
    for (const Label &l : labels)
        if (word == QLatin1String(l.word)) return QString::fromUtf8(l.label);
    return word;
}

} // namespace

QString causeLabel(const QString &cause)
{
    // "chatter 7/3s", and "chatter 12/s" of older journals.
    static const QRegularExpression chatter(QStringLiteral("^chatter (\\d+)/(\\d*)s$"));
    if (const QRegularExpressionMatch m = chatter.match(cause); m.hasMatch())
        return QStringLiteral("チャタリング %1回/%2秒").arg(m.captured(1), m.captured(2));
    return lookUp(kCauses, cause);
}

QString sourceLabel(const QString &source)
{
    return lookUp(kSources, source);
}

QString reasonLabel(const QString &reason)
{
    return lookUp(kReasons, reason);
}

QString commentLabel(const QString &cause, const QString &comment)
{
    if (cause == JournalCause::kLinkLost || cause == JournalCause::kRestoreFailed ||
        cause == JournalCause::kClockStep || cause == JournalCause::kPlcClose)
        return reasonLabel(comment);
    return comment;
}

QStringList causeLabels()
{
    QStringList labels;
    for (const Label &l : kCauses)
        labels << QString::fromUtf8(l.label);
    labels << causeLabel(QStringLiteral("chatter 99/3s"));
    return labels;
}
