#include "RecordActions.h"

#include "db/DataSet.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

namespace dbui {

namespace {

constexpr int kUnlimitedLength = 32767;

}  // namespace

void DeleteRecord(db::TDataSet* data, bool confirm)
{
    if (confirm) {
        ui::MessageBoxRequest box;
        box.text = QStringLiteral("Delete record?");
        box.caption = QStringLiteral("Confirm");
        box.icon = ui::MessageIcon::Question;
        box.buttons = ui::mbOK | ui::mbCancel;
        if (ui::MessageBox(box) != ui::mbOK)
            return;
    }
    data->Delete();
}

int MaxLengthOf(const db::TField* field)
{
    return field && field->DataType() == db::ftString && field->Size() > 0 ? field->Size() : kUnlimitedLength;
}

void ShowInBox(QLineEdit* box, const db::TField* field, const QString& text)
{
    // Each setting of the text (a new limit sets it too) tells a screen reader that the text
    // was replaced, so a box entered by Tab would be announced as changed rather than read
    // with its value; the whole-text selection Tab made would be lost as well.
    const int length = std::max(MaxLengthOf(field), int(text.size()));
    if (length == box->maxLength() && text == box->text())
        return;
    const bool wholeSelected = box->hasSelectedText() && box->selectedText() == box->text();
    box->setMaxLength(length);
    if (text != box->text())
        box->setText(text);
    if (wholeSelected)
        box->selectAll();
}

void FitTypedLength(QLineEdit* box, const db::TField* field)
{
    const int length = std::max(MaxLengthOf(field), int(box->text().size()));
    if (length == box->maxLength())
        return;
    // A new limit makes the box set its text anew, which would move the cursor to the end and
    // forget that the text was typed.
    const int cursor = box->cursorPosition();
    const bool modified = box->isModified();
    box->setMaxLength(length);
    box->setCursorPosition(cursor);
    box->setModified(modified);
}

bool RefuseKey(const db::TField* field, const QKeyEvent* event)
{
    const QString typed = event->text();
    if (!field || typed.size() != 1 || !typed[0].isPrint()
        || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) || field->IsValidChar(typed[0]))
        return false;
    QApplication::beep();
    return true;
}

}  // namespace dbui
