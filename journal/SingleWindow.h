#pragma once

#include <QFileInfo>
#include <QPointer>
#include <QString>

namespace journal {

// Each journal window exists once: asked for again over the same database it comes to the
// front with its rows read anew; over another database it is made anew.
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
    shown->show();
    shown->raise();
    shown->activateWindow();
}

}  // namespace journal
