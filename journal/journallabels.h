#pragma once

#include <QString>
#include <QStringList>

// The journal's words as the windows show them. The files keep their English words, which tools and
// spreadsheets read; the operator reads these. A word that is not known is shown as it is.

// "link lost" → "通信断", "chatter 7/3s" → "チャタリング 7回/3秒" …
QString causeLabel(const QString &cause);
// "handheld" → "端末"; PLC and PC stay.
QString sourceLabel(const QString &source);
// Why a link was lost or a restore failed: "timed out" → "応答なし", "connection refused" → "接続拒否" …
QString reasonLabel(const QString &reason);
// The comment of a row as shown: a reason for the rows that hold one, the device's comment otherwise.
QString commentLabel(const QString &cause, const QString &comment);

// Every cause label, for sizing a column to the longest.
QStringList causeLabels();
