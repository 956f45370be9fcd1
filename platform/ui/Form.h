#pragma once

#include "Component.h"
#include "Method.h"

#include <QPointer>

class QMainWindow;
class QWidget;

namespace ui {

class TMainMenu;
class FormWindow;

// A top-level window read from its description. Its place and size are the outer frame's,
// in pixels at 96 dpi; its controls sit in the client area under the menu bar.
class TForm : public TComponent {
    Q_OBJECT
    Q_MOC_INCLUDE("ui/Menus.h")
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)
    Q_PROPERTY(QByteArray Icon READ Icon WRITE SetIcon)
    Q_PROPERTY(ui::TMainMenu* Menu READ Menu WRITE SetMenu)
    Q_PROPERTY(ui::TMethod OnShow READ OnShow WRITE SetOnShow)

public:
    enum TBorderStyle { bsSizeable, bsNone };
    Q_ENUM(TBorderStyle)

    // Frame measures of a sizeable window with a caption bar.
    static constexpr int kFrameWidth = 4;
    static constexpr int kCaptionHeight = 19;

    explicit TForm(TComponent* owner = nullptr);
    ~TForm() override;

    void ReadDescription();

    QString Caption() const;
    void SetCaption(const QString& caption);
    int Left() const { return left_; }
    void SetLeft(int v);
    int Top() const { return top_; }
    void SetTop(int v);
    int Width() const { return width_; }
    void SetWidth(int v);
    int Height() const { return height_; }
    void SetHeight(int v);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    QString FontName() const;
    void SetFontName(const QString& name);
    int FontHeight() const;
    void SetFontHeight(int pixels);
    QByteArray Icon() const { return icon_; }
    void SetIcon(const QByteArray& data);
    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);
    TMethod OnShow() const { return onShow_; }
    void SetOnShow(const TMethod& m) { onShow_ = m; }

    QMainWindow* Window() const;
    // Where the controls live: the window's client area below the menu bar.
    QWidget* ClientArea() const;

    bool Visible() const;
    // Makes the window visible and brings it to the front, without blocking. A window that would
    // open partly off its screen (a large scale factor, a small screen) is moved onto it, and
    // made no larger than the screen's free area; a place that fits is kept.
    void Show();
    void Hide();
    // A close request: ends the program for the main window, hides any other.
    void Close();
    // Lets the user move the window with the mouse until the button is released, as if its
    // caption bar were dragged.
    void BeginSystemMove();

    void Loaded() override;

private:
    friend class FormWindow;
    void ApplyGeometry();
    void FitOnScreen();
    void ShowHandling();
    // Whether a close request may go ahead.
    bool CloseQuery();
    void CloseRequested();

    FormWindow* window_ = nullptr;
    QWidget* client_ = nullptr;
    TMainMenu* menu_ = nullptr;
    TMethod onShow_;
    QByteArray icon_;
    TBorderStyle borderStyle_ = bsSizeable;
    int left_ = 0, top_ = 0, width_ = 320, height_ = 240;
    bool placed_ = false;
};

// Moves a top-level window that would open partly off its screen onto it, and makes it no
// larger than the screen's free area, its frame included; a place and size that fit are kept.
// For windows laid out by Qt, which shrink to fit.
void FitWindowOnScreen(QWidget* window);

// Sets the standard tab order of a form's controls from their TabOrder values.
void ApplyTabOrder(TForm* form);

}  // namespace ui
