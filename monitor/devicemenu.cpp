#include "monitor/devicemenu.h"

#include "widgets/handlers.h"

#include <QAction>
#include <QMenu>

QMenu *makeDeviceMenu(const Handlers &handlers, const DeviceMenuActions &actions, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QString &text, const std::function<void()> &handler) {
        QAction *action = menu->addAction(text);
        handlers.on(action, &QAction::triggered, handler);
        return action;
    };
    add(QStringLiteral("パルス (%1 ms)").arg(actions.pulseMs), actions.pulse);
    add(QStringLiteral("反転"), actions.invert);
    add(QStringLiteral("復元"), actions.restore)->setEnabled(actions.restorable);
    return menu;
}
