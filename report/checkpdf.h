#pragma once

#include <QByteArray>
#include <QString>

struct CheckInfo;
struct CheckPoint;

// Prints a check's report on A4 pages into a PDF file, the CSV's SHA-256 and the page number in every
// page's footer; the number of pages. Throws Error when the file cannot be written.
int writeCheckPdf(const CheckInfo &info, const QList<CheckPoint> &points, const QByteArray &csv,
                  const QString &path);
