/*
 * Shows a JPEG picture in a QLabel pinned to its top-left corner, and with AutoSize resizes the
 * label to the picture after each change of picture or of AutoSize. A mouse press on the label is
 * caught by the control's own event filter and handed to Application->Dispatch, which runs
 * MouseDown and so the OnMouseDown handler.
 */
#include "Image.h"

#include "Application.h"
#include "jpeg/JpegImage.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

namespace ui {

TImage::TImage(TComponent* owner) : TControl(owner)
{
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->installEventFilter(this);
    SetWidget(label);
}

void TImage::SetPicture(const QByteArray& jpegData)
{
    // Decoding comes first: if the decoder raises an error, picture_ and the shown pixmap keep
    // their previous values.
    const QImage image = jpeg::Decode(jpegData);
    picture_ = jpegData;
    static_cast<QLabel*>(Widget())->setPixmap(QPixmap::fromImage(image));
    Fit();
}

void TImage::SetAutoSize(bool v)
{
    autoSize_ = v;
    Fit();
}

void TImage::Fit()
{
    auto* label = static_cast<QLabel*>(Widget());
    // Does nothing without AutoSize or before any picture is set; the size is in
    // device-independent pixels.
    if (autoSize_ && !label->pixmap().isNull())
        label->resize(label->pixmap().deviceIndependentSize().toSize());
}

void TImage::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    onMouseDown_(static_cast<QObject*>(this), button, shift, x, y);
}

bool TImage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Widget() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        const QPoint at = press->position().toPoint();
        Application->Dispatch([&] { MouseDown(press->button(), press->modifiers(), at.x(), at.y()); });
        // The press is consumed here, so the label itself never sees it.
        return true;
    }
    return TControl::eventFilter(watched, event);
}

}  // namespace ui
