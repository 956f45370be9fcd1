#pragma once

#include <QObject>
#include <QString>

class QAbstractItemView;
class QHelpEvent;
class QWidget;

namespace ui {

// Texts shown cut at a control's designed width stay readable: the whole text comes up as the
// tooltip, and only when it does not fit.

// Whether `text` in `widget`'s font needs more than `width` pixels.
bool TextIsCut(const QWidget* widget, const QString& text, int width);

// Answers a tooltip request on `widget` with the whole `text` when it does not fit `width`,
// and hides any tooltip when it does. Always consumes the request.
bool ShowTipIfCut(QHelpEvent* event, QWidget* widget, const QString& text, int width);

// The same for the cells and column titles of an item view.
void ShowCutCellTips(QAbstractItemView* view);

// The edit field's width for its text: the widget less its frame and text margins.
int LineEditTextWidth(const QWidget* lineEdit);

}  // namespace ui
