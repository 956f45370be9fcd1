#pragma once

#include "Controls.h"

#include <QByteArray>

namespace ui {

// A picture control showing a JPEG picture unscaled; with AutoSize it takes the picture's
// size. OnMouseDown(Sender, Button, Shift, X, Y) follows a press of any mouse button.
class TImage : public TControl {
    Q_OBJECT
    Q_PROPERTY(QByteArray Picture READ Picture WRITE SetPicture)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(ui::TMethod OnMouseDown READ OnMouseDown WRITE SetOnMouseDown)

public:
    explicit TImage(TComponent* owner = nullptr);

    QByteArray Picture() const { return picture_; }
    // Decodes the picture at once; data that is no JPEG raises the decoder's error.
    void SetPicture(const QByteArray& jpegData);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    TMethod OnMouseDown() const { return onMouseDown_; }
    void SetOnMouseDown(const TMethod& m) { onMouseDown_ = m; }

    // A press as the user makes it: the Qt button, the modifier keys and the position.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void Fit();

    QByteArray picture_;
    bool autoSize_ = false;
    TMethod onMouseDown_;
};

}  // namespace ui
