#include "Controls.h"

#include "Application.h"
#include "Form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace ui {

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl()
{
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
    if (container && widget_->parentWidget() != container)
        widget_->setParent(container);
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
    FontChanged();
}

void TControl::SetFontHeight(int pixels)
{
    QFont f = widget_->font();
    f.setPixelSize(pixels);
    widget_->setFont(f);
    FontChanged();
}

void TWinControl::SetTabStop(bool v)
{
    tabStop_ = v;
    FocusWidget()->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
}

TLabel::TLabel(TComponent* owner) : TControl(owner)
{
    SetWidget(new QLabel);
}

QString TLabel::Caption() const { return static_cast<QLabel*>(Widget())->text(); }

void TLabel::SetCaption(const QString& text)
{
    static_cast<QLabel*>(Widget())->setText(text);
    Fit();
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
    label->resize(label->fontMetrics().horizontalAdvance(label->text()), label->height());
}

TEdit::TEdit(TComponent* owner) : TWinControl(owner)
{
    SetWidget(new QLineEdit);
}

QString TEdit::Text() const { return static_cast<QLineEdit*>(Widget())->text(); }
void TEdit::SetText(const QString& text) { static_cast<QLineEdit*>(Widget())->setText(text); }

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner)
{
    auto* box = new QCheckBox;
    SetWidget(box);
    // `clicked` comes only from the user (mouse or space bar); a change made by the program
    // fires OnClick from SetChecked.
    QObject::connect(box, &QCheckBox::clicked, this, [this] {
        Application->Dispatch([this] { onClick_(static_cast<QObject*>(this)); });
    });
}

QString TCheckBox::Caption() const { return static_cast<QCheckBox*>(Widget())->text(); }
void TCheckBox::SetCaption(const QString& text) { static_cast<QCheckBox*>(Widget())->setText(text); }
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Widget())->isChecked(); }

void TCheckBox::SetChecked(bool checked)
{
    if (checked == Checked())
        return;
    static_cast<QCheckBox*>(Widget())->setChecked(checked);
    if (!IsLoading())
        onClick_(static_cast<QObject*>(this));
}

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner)
{
    auto* button = new QToolButton;
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetWidget(button);
    QObject::connect(button, &QToolButton::clicked, this, [this] {
        Application->Dispatch([this] { Click(); });
    });
}

QString TSpeedButton::Caption() const { return static_cast<QToolButton*>(Widget())->text(); }
void TSpeedButton::SetCaption(const QString& text) { static_cast<QToolButton*>(Widget())->setText(text); }

void TSpeedButton::Click()
{
    onClick_(static_cast<QObject*>(this));
}

}  // namespace ui
