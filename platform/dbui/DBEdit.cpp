/*
 * Binds a QLineEdit to one field through a field data link. DBEditWidget turns the user's typing,
 * Esc, focus changes and tooltips into calls on TDBEdit, each run through
 * ui::Application->Dispatch. Typing calls UserChanged, which puts the record into editing and
 * marks the link modified. Leaving the box calls Exit, which stores the text. The link's callbacks
 * redisplay the field, switch read-only and store the text before a post. keepText_ keeps a
 * redisplay from wiping typing that is not yet stored.
 */
#include "DBEdit.h"

#include "RecordActions.h"
#include "ui/Application.h"
#include "ui/TextTips.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace dbui {

class DBEditWidget : public QLineEdit {
public:
    explicit DBEditWidget(TDBEdit* control) : control_(control)
    {
        // `textEdited` comes only from the user: typing, deleting, pasting, cutting, undoing.
        connect(this, &QLineEdit::textEdited, this, [this] {
            FitTypedLength(this, control_->Field());
            ui::Application->Dispatch([this] { control_->UserChanged(); });
        });
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip)
            return ui::ShowTipIfCut(static_cast<QHelpEvent*>(event), this, text(), ui::LineEditTextWidth(this));
        return QLineEdit::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Esc without modifiers goes only to TDBEdit::Escape and never reaches QLineEdit.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            ui::Application->Dispatch([this] { control_->Escape(); });
            return;
        }
        // Keys are checked only when the box is editable; a read-only box passes every key to
        // QLineEdit.
        if (!isReadOnly() && RefuseKey(control_->Field(), event))
            return;
        QLineEdit::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // The base runs first, so the widget already has focus when ShowField checks hasFocus and
        // picks the editing text.
        QLineEdit::focusInEvent(event);
        ui::Application->Dispatch([this] {
            // Typing that is not yet stored is left as it is.
            if (!control_->link_.IsModified())
                control_->ShowField();
        });
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        // Another window coming to the front (a message box among them) is no leaving.
        if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
            return;
        bool stored = false;
        // `stored` is a local captured by reference, so Dispatch must run the call at once; it
        // stays false when Exit throws, e.g. when SetText refuses the text.
        ui::Application->Dispatch([this, &stored] {
            control_->Exit();
            stored = true;
        });
        // A text the field refuses keeps the user in the box to correct it.
        if (!stored) {
            selectAll();
            setFocus();
        }
    }

private:
    TDBEdit* control_;
};

TDBEdit::TDBEdit(ui::TComponent* owner) : ui::TWinControl(owner)
{
    SetWidget(new DBEditWidget(this));
    link_.SetControl(this);
    link_.OnDataChange = [this] { ShowField(); };
    link_.OnEditingChange = [this] { Edit()->setReadOnly(!CanModify()); };
    link_.OnUpdateData = [this] { StoreText(); };
    ShowField();
}

// The callbacks are cleared before the member link_ is destroyed, so nothing the link does
// afterwards calls back into this control.
TDBEdit::~TDBEdit()
{
    link_.OnDataChange = nullptr;
    link_.OnEditingChange = nullptr;
    link_.OnUpdateData = nullptr;
}

DBEditWidget* TDBEdit::Edit() const
{
    return static_cast<DBEditWidget*>(Widget());
}

void TDBEdit::SetDataSource(db::TDataSource* source)
{
    link_.SetDataSource(source);
}

void TDBEdit::SetDataField(const QString& name)
{
    link_.SetFieldName(name);
}

QString TDBEdit::Text() const
{
    return Edit()->text();
}

bool TDBEdit::CanModify() const
{
    // With AutoEdit, a record not yet in editing still counts as modifiable, because typing puts
    // it into editing.
    return link_.CanModify() && (link_.Editing() || link_.DataSource()->AutoEdit());
}

void TDBEdit::ShowField()
{
    // keepText_ stops any notification that arrives during UserChanged's link_.Edit() from
    // replacing the text just typed.
    if (keepText_ || IsDestroying())
        return;
    DBEditWidget* edit = Edit();
    db::TField* field = link_.Field();
    const bool canModify = CanModify();
    edit->setReadOnly(!canModify);
    if (!field)
        ShowInBox(edit, field, QString());
    else if (edit->hasFocus() && canModify)
        ShowInBox(edit, field, field->Text());
    else
        ShowInBox(edit, field, field->DisplayText());
}

void TDBEdit::StoreText()
{
    link_.Field()->SetText(Edit()->text());
}

// keepText_ is cleared on both the normal and the throwing path. If the record cannot enter
// editing, Reset undoes the change and a beep follows. Modified() marks unstored text for Exit and
// focusInEvent.
void TDBEdit::UserChanged()
{
    bool editing = false;
    keepText_ = true;
    try {
        editing = link_.Edit();
    } catch (...) {
        keepText_ = false;
        link_.Reset();
        throw;
    }
    keepText_ = false;
    if (!editing) {
        link_.Reset();
        QApplication::beep();
        return;
    }
    link_.Modified();
}

void TDBEdit::Escape()
{
    link_.Reset();
    Edit()->selectAll();
}

void TDBEdit::Exit()
{
    // Stores only a change the user made while the record is still in editing. ShowField then
    // shows the display text, because the box no longer has focus.
    if (link_.IsModified() && link_.Field() && link_.Editing())
        StoreText();
    ShowField();
}

}  // namespace dbui
