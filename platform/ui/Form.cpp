/*
 * Builds a window for each form: a QMainWindow subclass whose central widget is a frameless scroll
 * area around the client area that controls sit on. The form keeps its designed outer position and
 * size and derives the window's inner size from them; when shown, the frame is fitted into the
 * screen's free area, and the client area scrolls if the window had to shrink. The window's show
 * and close events reach the form's OnShow, CloseQuery and CloseRequested through
 * Application->Dispatch, so that closing the main window terminates the program. After loading,
 * the Tab chain is rebuilt from the controls' TabOrder.
 */
#include "Form.h"

#include "Application.h"
#include "Controls.h"
#include "DataModule.h"
#include "Menus.h"
#include "Reader.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>

namespace ui {

class FormWindow : public QMainWindow {
public:
    explicit FormWindow(TForm* form) : form_(form) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QMainWindow::showEvent(event);
        // Spontaneous show events come from the window system, such as a restore from minimised,
        // so OnShow runs only when the program itself shows the window.
        if (!event->spontaneous())
            Application->Dispatch([this] { form_->ShowHandling(); });
    }

    void closeEvent(QCloseEvent* event) override
    {
        bool close = false;
        // close starts false, so if CloseQuery or EndQuery raises an error, Dispatch reports it
        // and the window stays open.
        Application->Dispatch([this, &close] { close = form_->CloseQuery(); });
        if (!close) {
            event->ignore();
            return;
        }
        event->accept();
        // Runs only after the close was accepted; for the main form this terminates the message
        // loop.
        Application->Dispatch([this] { form_->CloseRequested(); });
    }

    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TForm;
    TForm* form_;
    // Moving by hand where the window system cannot take over the move.
    bool dragging_ = false;
    QPoint dragOffset_;
};

void FormWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        move(event->globalPosition().toPoint() - dragOffset_);
    QMainWindow::mouseMoveEvent(event);
}

void FormWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_) {
        dragging_ = false;
        // Ends the grab that BeginSystemMove's manual fallback started.
        releaseMouse();
    }
    QMainWindow::mouseReleaseEvent(event);
}

TForm::TForm(TComponent* owner)
    : TComponent(owner), window_(new FormWindow(this)), client_(new QWidget)
{
    // The client area scrolls only when the window had to be made smaller than designed.
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(true);
    scroller->setWidget(client_);
    window_->setCentralWidget(scroller);
    // Closing a window never quits Qt by itself; the program ends only through CloseRequested on
    // the main form.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    client_->setAutoFillBackground(true);
    client_->setBackgroundRole(QPalette::Button);
    // Applies the default designed geometry until the description sets its own.
    ApplyGeometry();
}

TForm::~TForm()
{
    Reader::ForgetRoot(this);
    // Components go while the window and client area still exist; deleting the window afterwards
    // also deletes the scroll area and client area, which sit inside it.
    DestroyComponents();
    delete window_;
}

void TForm::ReadDescription()
{
    Reader::ReadRoot(this, DescriptionPathOf(this));
}

QMainWindow* TForm::Window() const { return window_; }
QWidget* TForm::ClientArea() const { return client_; }

QString TForm::Caption() const { return window_->windowTitle(); }
void TForm::SetCaption(const QString& caption) { window_->setWindowTitle(caption); }

void TForm::SetLeft(int v) { left_ = v; ApplyGeometry(); }
void TForm::SetTop(int v) { top_ = v; ApplyGeometry(); }
void TForm::SetWidth(int v) { width_ = v; ApplyGeometry(); }
void TForm::SetHeight(int v) { height_ = v; ApplyGeometry(); }

void TForm::SetBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    // A borderless window is a popup of the application: no frame, no taskbar entry.
    window_->setWindowFlags(style == bsNone ? Qt::Tool | Qt::FramelessWindowHint : Qt::Window);
    ApplyGeometry();
}

void TForm::ApplyGeometry()
{
    const int frame = borderStyle_ == bsNone ? 0 : kFrameWidth;
    const int caption = borderStyle_ == bsNone ? 0 : kCaptionHeight;
    window_->move(left_, top_);
    // A designed 400 by 300 window gets an inner size of 400 - 2*kFrameWidth by 300 -
    // 2*kFrameWidth - kCaptionHeight, or exactly 400 by 300 when borderless; max keeps a tiny
    // design from going negative.
    window_->resize(std::max(0, width_ - 2 * frame), std::max(0, height_ - 2 * frame - caption));
}

QString TForm::FontName() const { return window_->font().family(); }

void TForm::SetFontName(const QString& name)
{
    QFont f = window_->font();
    f.setFamily(name);
    window_->setFont(f);
}

int TForm::FontHeight() const { return window_->font().pixelSize(); }

void TForm::SetFontHeight(int pixels)
{
    QFont f = window_->font();
    f.setPixelSize(pixels);
    window_->setFont(f);
}

void TForm::SetIcon(const QByteArray& data)
{
    icon_ = data;
    QPixmap pixmap;
    // Data that does not decode leaves a null pixmap, and the window gets an empty icon.
    pixmap.loadFromData(data);
    window_->setWindowIcon(QIcon(pixmap));
}

void TForm::SetMenu(TMainMenu* menu)
{
    menu_ = menu;
    if (menu_)
        window_->setMenuBar(menu_->MenuBar());
}

bool TForm::Visible() const { return window_->isVisible(); }

namespace {

// The screen a window whose frame would stand at `outer` opens on.
QScreen* ScreenOf(const QRect& outer, const QWidget* window)
{
    // Tries the screen under the frame's centre, then under its top-left corner, then the window's
    // own screen or the primary one; null only when there is no screen at all.
    QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen)
        screen = QGuiApplication::screenAt(outer.topLeft());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen;
}

// `outer` no larger than `free` and moved inside it.
QRect FittedInto(const QRect& outer, const QRect& free)
{
    // Bounding the size first keeps each clamp's upper limit at or above its lower one. Free area
    // 1920 by 1040 at 0,0 with outer 400 by 1200 at 1800,100: size 400 by 1040, left clamp(1800,
    // 0, 1520) = 1520, top clamp(100, 0, 0) = 0.
    const QSize size = outer.size().boundedTo(free.size());
    const QPoint at(std::clamp(outer.left(), free.left(), free.right() + 1 - size.width()),
                    std::clamp(outer.top(), free.top(), free.bottom() + 1 - size.height()));
    return QRect(at, size);
}

}  // namespace

void TForm::FitOnScreen()
{
    const int frame = borderStyle_ == bsNone ? 0 : kFrameWidth;
    const int caption = borderStyle_ == bsNone ? 0 : kCaptionHeight;
    const QSize frameExtra(2 * frame, 2 * frame + caption);
    // Once shown, the real frame is known; before that the designed frame and caption sizes are
    // added to the inner size.
    const QRect outer = window_->isVisible() ? window_->frameGeometry()
                                              : QRect(window_->pos(), window_->size() + frameExtra);
    QScreen* screen = ScreenOf(outer, window_);
    if (!screen)
        return;
    const QRect fitted = FittedInto(outer, screen->availableGeometry());
    if (fitted.size() != outer.size()) {
        // The controls keep their designed places; the client area scrolls to reach them.
        const int menu = menu_ ? window_->menuBar()->sizeHint().height() : 0;
        // The inner size without the menu bar is the area the controls were designed for; making
        // it the client's minimum lets the scroll area scroll to them.
        const QSize designed = window_->size() - QSize(0, menu);
        client_->setMinimumSize(designed.expandedTo(client_->minimumSize()));
        // outer.size() minus the window size is the frame, so the window's inner size shrinks by
        // as much as the outer size had to.
        window_->resize(fitted.size() - (outer.size() - window_->size()));
    }
    if (fitted.topLeft() != outer.topLeft())
        window_->move(fitted.topLeft());
}

// The same fitting for any top-level widget, using its real frame once it is visible.
void FitWindowOnScreen(QWidget* window)
{
    // Before the window is shown its frame is not known yet: a usual one is assumed.
    const QSize frameExtra = window->isVisible()
                                 ? window->frameGeometry().size() - window->size()
                                 : QSize(2 * TForm::kFrameWidth, 2 * TForm::kFrameWidth + TForm::kCaptionHeight);
    const QRect outer(window->isVisible() ? window->frameGeometry().topLeft() : window->pos(),
                      window->size() + frameExtra);
    QScreen* screen = ScreenOf(outer, window);
    if (!screen)
        return;
    const QRect fitted = FittedInto(outer, screen->availableGeometry());
    if (fitted.size() != outer.size())
        window->resize(fitted.size() - frameExtra);
    if (fitted.topLeft() != outer.topLeft())
        window->move(fitted.topLeft());
}

void TForm::Show()
{
    // Fitting before show lets the window appear already inside the screen's free area.
    FitOnScreen();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TForm::Hide() { window_->hide(); }

void TForm::Close() { window_->close(); }

bool TForm::CloseQuery()
{
    const bool endsProgram = Application && Application->MainForm() == this;
    // Only closing the main form asks EndQuery, and a missing EndQuery lets it close; any other
    // form always closes.
    return !endsProgram || !Application->EndQuery || Application->EndQuery();
}

void TForm::CloseRequested()
{
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::ShowHandling()
{
    onShow_(static_cast<QObject*>(this));
}

void TForm::BeginSystemMove()
{
    QWindow* handle = window_->windowHandle();
    // startSystemMove returns false where the window system cannot move the window itself; the
    // window then follows the mouse by hand until the button is released.
    if (handle && handle->startSystemMove())
        return;
    window_->dragging_ = true;
    // Keeps the cursor's offset from the window's corner, so mouseMoveEvent moves the window
    // without a jump.
    window_->dragOffset_ = QCursor::pos() - window_->pos();
    window_->grabMouse();
}

void TForm::Loaded()
{
    ApplyTabOrder(this);
}

void ApplyTabOrder(TForm* form)
{
    QList<TWinControl*> controls;
    // Only components the form owns directly are ordered.
    for (TComponent* c : form->Components())
        if (auto* control = qobject_cast<TWinControl*>(c))
            controls.append(control);
    // stable_sort keeps creation order among equal TabOrder values: A(1), B(0), C(1) and D(0)
    // become B, D, A, C.
    std::stable_sort(controls.begin(), controls.end(),
                     [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    QWidget* previous = nullptr;
    for (TWinControl* control : controls) {
        // A control with TabStop off is left out, and the chain joins its neighbours directly.
        if (!control->TabStop())
            continue;
        if (previous)
            QWidget::setTabOrder(previous, control->FocusWidget());
        previous = control->FocusWidget();
    }
}

}  // namespace ui
