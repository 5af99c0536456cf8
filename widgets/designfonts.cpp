#include "widgets/designfonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

namespace {

const QString kFamily = QStringLiteral("Tahoma");

// Where the designed face is missing, the closest installed sans face (Japanese text then comes from a
// Gothic face through the font fallback).
QString designFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString &candidate :
             {kFamily, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")})
            if (installed.contains(candidate, Qt::CaseInsensitive)) return candidate;
        return kFamily;
    }();
    return family;
}

QColor colourIn(const QString &sheet, const QString &property)
{
    static const QRegularExpression::PatternOption opts = QRegularExpression::NoPatternOption;
    const QRegularExpression re(QStringLiteral("(?:^|[;\\s{])%1:\\s*(#[0-9a-fA-F]{6})").arg(property), opts);
    const auto m = re.match(sheet);
    return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

} // namespace

void applyDesignFonts(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        const QVariant size = w->property("fontPixelSize");
        if (size.isValid() || w == root) {
            QFont f = w->font();
            f.setFamily(designFamily());
            if (size.isValid()) f.setPixelSize(size.toInt());
            f.setBold(w->property("fontBold").toBool());
            w->setFont(f);
        }
        // Labels size themselves to their text, as the designed ones did with the designed face.
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->property("fixedSize").toBool())
            label->adjustSize();
        const QString sheet = w->styleSheet();
        if (!sheet.isEmpty()) {
            w->setProperty("groundColor", colourIn(sheet, QStringLiteral("background-color")));
            w->setProperty("fontColor", colourIn(sheet, QStringLiteral("color")));
        }
    }
}

QFont gridTextFont(const QFont &base, int height)
{
    QFont f = base;
    if (height == 0) return f;
    if (height < 0) {
        f.setPixelSize(-height);
        return f;
    }
    // Scale the character size so that the face's line height (ascent plus descent) is the height asked for.
    static QHash<QString, double> ratios;
    const QString key = f.family() + (f.bold() ? u'b' : u'n');
    auto it = ratios.find(key);
    if (it == ratios.end()) {
        QFont probe = f;
        probe.setPixelSize(100);
        it = ratios.insert(key, 100.0 / QFontMetricsF(probe).height());
    }
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(height * it.value()))));
    return f;
}

QColor fontColor(const QWidget *widget)
{
    return widget->property("fontColor").value<QColor>();
}

void setFontColor(QWidget *widget, const QColor &color)
{
    if (fontColor(widget) == color) return;
    widget->setProperty("fontColor", color);
    QString sheet = QStringLiteral("color: %1;").arg(color.name());
    const QColor ground = widget->property("groundColor").value<QColor>();
    if (ground.isValid()) sheet.prepend(QStringLiteral("background-color: %1; ").arg(ground.name()));
    widget->setStyleSheet(sheet);
}
