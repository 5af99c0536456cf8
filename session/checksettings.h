#pragma once

#include <QList>
#include <QString>

#include <utility>

class IniFile;

// [Check] of the settings file:
//   Handheld=1        the handheld terminal may pass ("OK"), fail ("NG <remark>") and skip ("NX") points;
//                     off by default, so terminals that do not know these lines see "??" as ever
//   AutoPass=1        a point seen on and off passes without the operator
//   ResponseMs=2000   how long an input may take to answer an output set by hand
//   Pairs=Y0>X0 Y1>X1 outputs and the inputs that should answer them
//   ConfirmMs=3000    free mode: the handheld's OK or NG decides nothing while more than one point moved
//                     within this time since the last decision
struct CheckSettings
{
    bool handheld = false;
    int confirmMs = 3000;
    bool autoPass = false;
    int responseMs = 2000;
    QList<std::pair<QString, QString>> pairs;

    static CheckSettings load(const IniFile &ini);
};
