#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// Applies the pixel font heights and the named colours that the window definitions carry to every
// control under root. Designer files cannot hold pixel sizes, so they travel as properties.
void applyDesignFonts(QWidget *root);

// The bit map's text font for a height in pixels: a positive height is the line height, a negative one
// the character height, and 0 leaves the grid's own font.
QFont gridTextFont(const QFont &base, int height);

// Text colour of an edit or label as the window shows it, set explicitly so a desktop theme cannot
// change it.
QColor fontColor(const QWidget *widget);
void setFontColor(QWidget *widget, const QColor &color);
