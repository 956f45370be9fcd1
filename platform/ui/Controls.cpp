/*
 * Wraps Qt widgets as components: each control kind builds one widget in its constructor and hands
 * it to SetWidget, which puts it on its window's client area until SetParentComponent moves it
 * into its described container. Properties read and write the widget directly, except Visible,
 * which is kept apart so that reparenting can restore it. User clicks and shortcuts run OnClick
 * through Application->Dispatch, which reports errors, while SetChecked and Click call the handler
 * directly. A label linked to a focus control names that control for screen readers from its
 * caption text.
 */
#include "Controls.h"

#include "Application.h"
#include "Form.h"
#include "LayoutLetters.h"

#include <QCheckBox>
#include <QLabel>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

namespace ui {

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl()
{
    // widget_ is a QPointer, so if a parent widget has already deleted the widget this deletes a
    // null pointer and does nothing.
    delete widget_.data();
}

void TControl::SetWidget(QWidget* widget)
{
    widget_ = widget;
    // Until the description places it, a control sits on its owner's window.
    if (auto* form = Form())
        widget_->setParent(form->ClientArea());
}

TForm* TControl::Form() const
{
    for (TComponent* c = Owner(); c; c = c->Owner())
        if (auto* form = qobject_cast<TForm*>(c))
            return form;
    return nullptr;
}

void TControl::SetParentComponent(TComponent* parent)
{
    QWidget* container = nullptr;
    if (auto* form = qobject_cast<TForm*>(parent))
        container = form->ClientArea();
    else if (auto* control = qobject_cast<TControl*>(parent))
        container = control->Widget();
    // Only a form or another control gives a container; any other parent leaves the widget where
    // it is.
    if (container && widget_->parentWidget() != container)
        widget_->setParent(container);
    // Changing a Qt widget's parent hides it, so the stored Visible is applied again after every
    // reparenting.
    widget_->setHidden(!visible_);
}

void TControl::SetVisible(bool v)
{
    visible_ = v;
    widget_->setHidden(!v);
}

void TControl::SetFontName(const QString& name)
{
    QFont f = widget_->font();
    f.setFamily(name);
    widget_->setFont(f);
    // Lets a kind that sizes itself to its text, such as TLabel, refit after the font changes.
    FontChanged();
}

void TControl::SetFontHeight(int pixels)
{
    QFont f = widget_->font();
    f.setPixelSize(pixels);
    widget_->setFont(f);
    FontChanged();
}

QString TControl::AccessibleName() const { return widget_->accessibleName(); }
void TControl::SetAccessibleName(const QString& name) { widget_->setAccessibleName(name); }

void TWinControl::SetTabStop(bool v)
{
    tabStop_ = v;
    // ClickFocus still lets the mouse focus the control but takes it out of the Tab sequence.
    FocusWidget()->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
}

TLabel::TLabel(TComponent* owner) : TControl(owner)
{
    SetWidget(new QLabel);
    InstallLayoutLetters();
}

QString TLabel::Caption() const { return static_cast<QLabel*>(Widget())->text(); }

void TLabel::SetCaption(const QString& text)
{
    static_cast<QLabel*>(Widget())->setText(text);
    // Refits first, then renames the linked control, so both follow the new text.
    Fit();
    NameFocusControl();
}

void TLabel::SetFocusControl(TControl* control)
{
    focusControl_ = control;
    QWidget* target = nullptr;
    if (auto* win = qobject_cast<TWinControl*>(control)) {
        target = win->FocusWidget();
    } else if (control) {
        target = control->Widget();
        // A control that cannot take the focus, such as a value label, gets ClickFocus so the
        // buddy's access letter can move the focus to it, while Tab still passes it by.
        target->setFocusPolicy(Qt::ClickFocus);
    }
    static_cast<QLabel*>(Widget())->setBuddy(target);
    NameFocusControl();
}

void TLabel::NameFocusControl()
{
    // A name the control was given of its own stays; a label is named by its own text.
    if (!qobject_cast<TWinControl*>(focusControl_.data())
        || (!focusControl_->AccessibleName().isEmpty() && focusControl_->AccessibleName() != givenName_))
        return;
    // A caption "&Name" gives the control the accessible name "Name".
    givenName_ = CaptionText(Caption());
    focusControl_->SetAccessibleName(givenName_);
}

QString CaptionText(const QString& caption)
{
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "Save && &Exit" reads "Save & Exit": each "&" skips to the next character, which is
        // added as it is; a lone "&" at the end has nothing after it and is kept.
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        text += caption[i];
    }
    return text;
}

void TLabel::SetAutoSize(bool v)
{
    autoSize_ = v;
    Fit();
}

void TLabel::Fit()
{
    if (!autoSize_)
        return;
    auto* label = static_cast<QLabel*>(Widget());
    // Only the width follows the text's advance in the current font, measured without the "&"
    // marks; the height stays as set.
    label->resize(label->fontMetrics().horizontalAdvance(CaptionText(label->text())), label->height());
}

TEdit::TEdit(TComponent* owner) : TWinControl(owner)
{
    SetWidget(new QLineEdit);
}

QString TEdit::Text() const { return static_cast<QLineEdit*>(Widget())->text(); }
void TEdit::SetText(const QString& text) { static_cast<QLineEdit*>(Widget())->setText(text); }

namespace {

// A check box that toggles wherever its area is clicked, not only on its mark and caption.
class CheckBoxWidget : public QCheckBox {
protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner)
{
    auto* box = new CheckBoxWidget;
    SetWidget(box);
    // `clicked` comes only from the user (mouse or space bar); a change made by the program
    // fires OnClick from SetChecked.
    QObject::connect(box, &QCheckBox::clicked, this, [this] {
        // Dispatch reports an error the handler raises and the loop goes on, so a user click never
        // throws out of Qt's signal.
        Application->Dispatch([this] { onClick_(static_cast<QObject*>(this)); });
    });
}

QString TCheckBox::Caption() const { return static_cast<QCheckBox*>(Widget())->text(); }
void TCheckBox::SetCaption(const QString& text) { static_cast<QCheckBox*>(Widget())->setText(text); }
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Widget())->isChecked(); }

void TCheckBox::SetChecked(bool checked)
{
    // Setting the current state again does nothing and fires no OnClick.
    if (checked == Checked())
        return;
    static_cast<QCheckBox*>(Widget())->setChecked(checked);
    // While the description is read the state is set quietly; afterwards every change fires
    // OnClick directly, outside Dispatch.
    if (!IsLoading())
        onClick_(static_cast<QObject*>(this));
}

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner)
{
    auto* button = new QToolButton;
    // With NoFocus a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetWidget(button);
    QObject::connect(button, &QToolButton::clicked, this, [this] {
        Application->Dispatch([this] { Click(); });
    });
}

QString TSpeedButton::Caption() const { return static_cast<QToolButton*>(Widget())->text(); }

void TSpeedButton::SetCaption(const QString& text)
{
    static_cast<QToolButton*>(Widget())->setText(text);
    UpdateHint();
}

QString TSpeedButton::ShortCut() const
{
    return shortcut_ ? shortcut_->key().toString(QKeySequence::PortableText) : QString();
}

void TSpeedButton::SetShortCut(const QString& keys)
{
    // Any earlier shortcut is deleted first; the QPointer is null when there was none, and an
    // empty text leaves the button without one.
    delete shortcut_.data();
    if (!keys.isEmpty()) {
        // The button's window is where the shortcut works, whichever control has the focus.
        shortcut_ = new QShortcut(QKeySequence(keys, QKeySequence::PortableText), Widget());
        shortcut_->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut_, &QShortcut::activated, this, [this] {
            // A disabled button ignores its shortcut just as it ignores clicks.
            if (Widget()->isEnabled())
                Application->Dispatch([this] { Click(); });
        });
    }
    UpdateHint();
}

void TSpeedButton::UpdateHint()
{
    auto* button = static_cast<QToolButton*>(Widget());
    const QString caption = CaptionText(button->text());
    // With caption "&Print" and shortcut Ctrl+P the hint reads "Print (Ctrl+P)" in the platform's
    // key names; without a shortcut the hint is empty.
    button->setToolTip(shortcut_ ? QStringLiteral("%1 (%2)").arg(caption, shortcut_->key().toString(QKeySequence::NativeText))
                                 : QString());
}

void TSpeedButton::Click()
{
    // Runs the handler directly, so an error it raises reaches the caller; mouse clicks and
    // shortcuts reach this through Dispatch instead.
    onClick_(static_cast<QObject*>(this));
}

}  // namespace ui
