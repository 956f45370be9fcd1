#pragma once

#include "ui/Form.h"

#include <QFileInfo>
#include <QPointer>
#include <QString>

namespace journal {

// Each journal window exists once: asked for again over the same database it comes to the
// front with its rows read anew; over another database it is made anew. It opens within the
// screen, also at a large scale factor.
template <class Window>
void ShowSingleWindow(QPointer<Window>& shown, const QString& databasePath, bool readOnly)
{
    if (!shown || shown->DatabasePath() != QFileInfo(databasePath).absoluteFilePath()) {
        if (shown)
            shown->close();
        shown = new Window(databasePath, readOnly);
    } else {
        shown->ApplyFilter();
    }
    ui::FitWindowOnScreen(shown);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

}  // namespace journal
