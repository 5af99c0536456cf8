#include "base/error.h"
#include "generator/Unit1.h"
#include "monitor/Unit4.h"
#include "speech/speechvoice.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvessa"));
    // The menu entry's icon for the window too, where the package installed it.
    app.setDesktopFileName(QStringLiteral("org.corvessa.Corvessa"));
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("org.corvessa.Corvessa")));
    int result = 1;
    try {
        TForm4 form;
        if (const QScreen *screen = form.screen()) {
            QRect frame = form.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            form.move(frame.topLeft());
        }
        TForm1 generator(form.xComments(), form.yComments(), form.dialogs());
        form.Form1 = &generator;
        form.show();
        result = app.exec();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, app.applicationName(), errorMessage(e));
    }
    // The voice outlives the window.
    releaseSpeechVoice();
    return result;
}
