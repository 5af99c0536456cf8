#pragma once

#include <QStringList>

class QComboBox;
class StringGrid;

// The logical station table (number and comment per row) and the station list built from it
// (" n : comment"); selected outside the list selects nothing.
void showStations(StringGrid &table, QComboBox &list, const QStringList &comments, int selected);
// The comments as the table holds them now; the list follows them only at the next start.
QStringList stationComments(const StringGrid &table);
