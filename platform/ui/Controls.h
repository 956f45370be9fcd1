#pragma once

#include "Component.h"
#include "Method.h"

#include <QPointer>
#include <QWidget>

class QShortcut;

namespace ui {

class TForm;

// A control on a window: a real Qt widget at its place and size in the client area (pixels
// at 96 dpi). Controls without a font of their own use their window's.
class TControl : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)

public:
    explicit TControl(TComponent* owner = nullptr);
    ~TControl() override;

    int Left() const { return widget_->x(); }
    void SetLeft(int v) { widget_->move(v, widget_->y()); }
    int Top() const { return widget_->y(); }
    void SetTop(int v) { widget_->move(widget_->x(), v); }
    int Width() const { return widget_->width(); }
    virtual void SetWidth(int v) { widget_->resize(v, widget_->height()); }
    int Height() const { return widget_->height(); }
    void SetHeight(int v) { widget_->resize(widget_->width(), v); }
    // Whether the control is meant to be seen; it shows when its window does.
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool Enabled() const { return widget_->isEnabled(); }
    void SetEnabled(bool v) { widget_->setEnabled(v); }
    QString FontName() const { return widget_->font().family(); }
    void SetFontName(const QString& name);
    int FontHeight() const { return widget_->font().pixelSize(); }
    void SetFontHeight(int pixels);
    // What a screen reader calls the control: the text of the label linked to it, or a
    // description of its own where there is no label beside it.
    QString AccessibleName() const;
    void SetAccessibleName(const QString& name);

    QWidget* Widget() const { return widget_; }
    // The window the control belongs to.
    TForm* Form() const;

    void SetParentComponent(TComponent* parent) override;

protected:
    // Every control kind wraps one widget, made by its constructor.
    void SetWidget(QWidget* widget);
    virtual void FontChanged() {}

private:
    QPointer<QWidget> widget_;
    bool visible_ = true;
};

// A control that can take the keyboard focus and has a place in the Tab sequence.
class TWinControl : public TControl {
    Q_OBJECT
    Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)

public:
    using TControl::TControl;

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int v) { tabOrder_ = v; }
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v);
    // The widget that takes the focus (the control's own, or an inner one).
    virtual QWidget* FocusWidget() const { return Widget(); }

private:
    int tabOrder_ = 0;
    bool tabStop_ = true;
};

// Static text; with AutoSize it takes the width of its text. A label linked to a control by
// FocusControl names that control for screen readers, and Alt with the letter after "&" in
// its caption moves the focus to it. The control may be another label that shows a value:
// that one then takes the focus from the letter (never from Tab), keeps its text as its name
// and is read with this label's caption.
class TLabel : public TControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(ui::TControl* FocusControl READ FocusControl WRITE SetFocusControl)

public:
    explicit TLabel(TComponent* owner = nullptr);
    QString Caption() const;
    void SetCaption(const QString& text);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    TControl* FocusControl() const { return focusControl_; }
    void SetFocusControl(TControl* control);

private:
    void FontChanged() override { Fit(); }
    void Fit();
    void NameFocusControl();
    bool autoSize_ = true;
    QPointer<TControl> focusControl_;
    // The name this label gave its control.
    QString givenName_;
};

// A caption as it reads: "&" marks the access letter, "&&" stands for "&".
QString CaptionText(const QString& caption);

// A plain edit box holding a text.
class TEdit : public TWinControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    explicit TEdit(TComponent* owner = nullptr);
    QString Text() const;
    void SetText(const QString& text);
};

// A two-state box; OnClick follows every change of state, the program's own too.
class TCheckBox : public TWinControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(ui::TMethod OnClick READ OnClick WRITE SetOnClick)

public:
    explicit TCheckBox(TComponent* owner = nullptr);
    QString Caption() const;
    void SetCaption(const QString& text);
    bool Checked() const;
    // Fires OnClick when the state changes; what the handler raises reaches the caller.
    void SetChecked(bool checked);
    TMethod OnClick() const { return onClick_; }
    void SetOnClick(const TMethod& m) { onClick_ = m; }

private:
    TMethod onClick_;
};

// A button that never takes the keyboard focus; OnClick on a mouse click, or on its ShortCut
// ("Ctrl+P") pressed anywhere in its window. The hint names the shortcut.
class TSpeedButton : public TControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString ShortCut READ ShortCut WRITE SetShortCut)
    Q_PROPERTY(ui::TMethod OnClick READ OnClick WRITE SetOnClick)

public:
    explicit TSpeedButton(TComponent* owner = nullptr);
    QString Caption() const;
    void SetCaption(const QString& text);
    QString ShortCut() const;
    void SetShortCut(const QString& keys);
    TMethod OnClick() const { return onClick_; }
    void SetOnClick(const TMethod& m) { onClick_ = m; }
    // A click as the user makes it.
    void Click();

private:
    void UpdateHint();

    TMethod onClick_;
    QPointer<QShortcut> shortcut_;
};

}  // namespace ui
